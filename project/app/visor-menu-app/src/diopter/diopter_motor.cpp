// Diopter motor worker: takes both pending positions under the mutex, then writes each
// one that is set to its eye's motor (stepmotor1 left, stepmotor2 right).
#include "diopter_motor.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

static struct {
    std::mutex lock;
    std::condition_variable wake;
    int pending[2] = {-1, -1};
    bool running = false;
    std::thread worker;
} diopter_motor;

void motor_write_position(const char *path, int position)
{
    printf("[DIOPTER] motor_write_position: path=%s steps=%d\n", path, position);
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        printf("[DIOPTER] ERROR: Cannot open %s (fd=%d, errno=%d)\n", path, fd, errno);
        return;
    }
    char text[16];
    int len = snprintf(text, sizeof(text), "%d\n", position);
    ssize_t ret = write(fd, text, (size_t)len);
    close(fd);
    printf("[DIOPTER] motor_write_position: write(%s, \"%d\") ret=%d\n", path, position, (int)ret);
}

static void motor_worker()
{
    printf("[DIOPTER] motor worker thread started\n");
    std::unique_lock<std::mutex> hold(diopter_motor.lock);
    for (;;) {
        diopter_motor.wake.wait(hold, [] {
            return !diopter_motor.running || diopter_motor.pending[0] >= 0 || diopter_motor.pending[1] >= 0;
        });
        if (!diopter_motor.running)
            break;
        int left = diopter_motor.pending[0], right = diopter_motor.pending[1];
        diopter_motor.pending[0] = diopter_motor.pending[1] = -1;
        hold.unlock();
        if (left >= 0)
            motor_write_position(DIOPTER_MOTOR_LEFT, left);
        if (right >= 0)
            motor_write_position(DIOPTER_MOTOR_RIGHT, right);
        fflush(stdout);
        hold.lock();
    }
    printf("[DIOPTER] motor worker thread exiting\n");
}

void diopter_motor_start()
{
    std::lock_guard<std::mutex> hold(diopter_motor.lock);
    if (diopter_motor.running)
        return;
    diopter_motor.running = true;
    diopter_motor.pending[0] = diopter_motor.pending[1] = -1;
    diopter_motor.worker = std::thread(motor_worker);
}

void diopter_motor_stop()
{
    {
        std::lock_guard<std::mutex> hold(diopter_motor.lock);
        if (!diopter_motor.running)
            return;
        diopter_motor.running = false;
    }
    diopter_motor.wake.notify_all();
    diopter_motor.worker.join();
}

bool diopter_motor_running()
{
    std::lock_guard<std::mutex> hold(diopter_motor.lock);
    return diopter_motor.running;
}

void diopter_motor_post(int eye, int position)
{
    if (position < 0)
        return;
    {
        std::lock_guard<std::mutex> hold(diopter_motor.lock);
        diopter_motor.pending[eye ? 1 : 0] = position;
    }
    diopter_motor.wake.notify_one();
}
