// vq_rgbled's shared LED state under the state mutex, the publish request (flag,
// mutex, condition) that makes the publish thread rewrite the LEDs at once, the
// run flag, and the daemon's clock.
#include "rgbled.h"

#include <cerrno>
#include <ctime>

volatile sig_atomic_t rgbled_running = 1;

static struct {
    pthread_mutex_t state_mutex;
    rgbled_state_t state;
    pthread_mutex_t publish_mutex;
    pthread_cond_t publish_cond;
    bool publish_pending;
} rgbled_shared = {PTHREAD_MUTEX_INITIALIZER, {}, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false};

void rgbled_state_init()
{
    rgbled_state_lock();
    rgbled_state_t &s = rgbled_shared.state;
    s = rgbled_state_t{};
    s.fill[2] = 50;
    s.is_default = 1;
    s.effect = RGBLED_EFFECT_WAVE;
    rgbled_state_unlock();
}

void rgbled_state_lock() { pthread_mutex_lock(&rgbled_shared.state_mutex); }
void rgbled_state_unlock() { pthread_mutex_unlock(&rgbled_shared.state_mutex); }
rgbled_state_t *rgbled_state_locked() { return &rgbled_shared.state; }

rgbled_state_t rgbled_state_copy()
{
    rgbled_state_lock();
    rgbled_state_t copy = rgbled_shared.state;
    rgbled_state_unlock();
    return copy;
}

void rgbled_publish_request()
{
    pthread_mutex_lock(&rgbled_shared.publish_mutex);
    rgbled_shared.publish_pending = true;
    pthread_cond_signal(&rgbled_shared.publish_cond);
    pthread_mutex_unlock(&rgbled_shared.publish_mutex);
}

void rgbled_publish_wait(int timeout_ms)
{
    pthread_mutex_lock(&rgbled_shared.publish_mutex);
    if (!rgbled_shared.publish_pending && rgbled_running) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += timeout_ms / 1000;
        until.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000L;
        }
        pthread_cond_timedwait(&rgbled_shared.publish_cond, &rgbled_shared.publish_mutex, &until);
    }
    rgbled_shared.publish_pending = false;
    pthread_mutex_unlock(&rgbled_shared.publish_mutex);
}

void rgbled_publish_wake_all()
{
    pthread_mutex_lock(&rgbled_shared.publish_mutex);
    pthread_cond_broadcast(&rgbled_shared.publish_cond);
    pthread_mutex_unlock(&rgbled_shared.publish_mutex);
}

long long rgbled_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void rgbled_sleep_ms(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

bool rgbled_is_battery_led(int index) { return (RGBLED_BATTERY_MASK >> index) & 1u; }
