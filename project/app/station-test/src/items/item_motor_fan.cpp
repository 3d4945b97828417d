// Diopter Motor (0x0F) sweeps both lens motors 0 -> 110 -> 0 in the background; Fan
// (0x10) runs the fan at full duty for 5 s in the background.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include "item_util.h"
#include "items.h"
#include "stn_items.h"

#define MOTOR1_POSITION "/sys/class/stepmotor/stepmotor1/position"
#define MOTOR2_POSITION "/sys/class/stepmotor/stepmotor2/position"
#define MOTOR_PAUSE_MS 200
#define FAN_DUTY "/sys/class/fan/fan1/duty"
#define FAN_DUTY_MAX "/sys/class/fan/fan1/duty_max"
#define FAN_HWMON "/sys/class/hwmon"
#define FAN_FULL 255
#define FAN_RUN_MS 5000

// Each run takes the motors or the fan over: a worker writes only while its run is the
// latest one, so a second run within the first one's time is not cut short by it.
static struct {
    std::mutex lock;   // the sweep's writes against a later run and the program's stop
    unsigned latest;   // the run whose sweep owns the motors
    bool sweeping;     // that run's sweep has not ended
    int at[2];         // the position the sweep wrote last to each motor
} motor;

// Duty mode: ctrl is the duty file. PWM mode: ctrl is pwm1, enable its pwm1_enable ("" when absent).
struct fan_ctrl_t {
    std::string ctrl, enable;
    bool pwm;
};

static struct {
    std::mutex lock; // the worker's writes against a later run and the program's stop
    unsigned latest; // the run whose worker owns the fan
    bool on;         // that run has not turned the fan off yet
    fan_ctrl_t ctrl;
} fan;

// The fan's rest, as fan_off leaves it, noted before the fan is driven.
static void fan_note(const fan_ctrl_t &c)
{
    item_rest_note(c.ctrl.c_str(), "0");
    if (c.pwm && !c.enable.empty())
        item_rest_note(c.enable.c_str(), "2");
}

// Turns the fan off; what was put back leaves the note.
static void fan_off(const fan_ctrl_t &c)
{
    if (item_write_int_line(c.ctrl.c_str(), 0) == 0)
        item_rest_drop(c.ctrl.c_str());
    if (c.pwm && !c.enable.empty() && item_write_int_line(c.enable.c_str(), 2) == 0)
        item_rest_drop(c.enable.c_str());
}

static const char *const motor_paths[2] = {MOTOR1_POSITION, MOTOR2_POSITION};

static void motor_sweep_thread(unsigned run)
{
    static const int positions[] = {0, 110, 0};
    bool first = true;
    for (int m = 0; m < 2; m++)
        for (size_t i = 0; i < sizeof positions / sizeof positions[0]; i++) {
            int pos = positions[i];
            if (!first)
                test_sleep_ms(MOTOR_PAUSE_MS);
            first = false;
            std::lock_guard<std::mutex> hold(motor.lock);
            if (motor.latest != run)
                return;
            item_rest_note(motor_paths[m], "0"); // the sweep's own end
            bool written = item_write_int_line(motor_paths[m], pos) == 0;
            motor.at[m] = pos;
            if (written && i + 1 == sizeof positions / sizeof positions[0])
                item_rest_drop(motor_paths[m]); // this motor's sweep is over
        }
    std::lock_guard<std::mutex> hold(motor.lock);
    if (motor.latest == run)
        motor.sweeping = false;
}

static int motor_run(const test_item_t *, test_ctx_t *ctx)
{
    if (access(MOTOR1_POSITION, F_OK) != 0 || access(MOTOR2_POSITION, F_OK) != 0) {
        test_set_result(ctx, ERROR, "stepmotor sysfs 不存在", "检查内核驱动 /sys/class/stepmotor/...");
        return -1;
    }
    unsigned run;
    {
        std::lock_guard<std::mutex> hold(motor.lock);
        run = ++motor.latest;
        motor.sweeping = true;
    }
    try {
        std::thread(motor_sweep_thread, run).detach();
    } catch (...) {
        std::lock_guard<std::mutex> hold(motor.lock);
        if (motor.latest == run)
            motor.sweeping = false;
    }
    test_set_result(ctx, PASS, "马达后台扫描中，请人工确认屈光度有变化", "每眼 0→110→0，约5s后停止");
    return 0;
}

static void fan_thread(fan_ctrl_t c, unsigned run)
{
    {
        std::lock_guard<std::mutex> hold(fan.lock);
        if (fan.latest != run)
            return;
        if (c.pwm && !c.enable.empty())
            item_write_int_line(c.enable.c_str(), 1);
        item_write_int_line(c.ctrl.c_str(), FAN_FULL);
    }
    test_sleep_ms(FAN_RUN_MS);
    std::lock_guard<std::mutex> hold(fan.lock);
    if (fan.latest != run || !fan.on)
        return; // a later run keeps the fan going and turns it off, or the program did
    fan.on = false;
    fan_off(c);
}

// Starts the worker of a new run that owns the fan from now on.
static void fan_start(const fan_ctrl_t &c)
{
    unsigned run;
    {
        std::lock_guard<std::mutex> hold(fan.lock);
        run = ++fan.latest;
        fan.on = true;
        fan.ctrl = c;
    }
    try {
        std::thread(fan_thread, c, run).detach();
    } catch (...) {
    }
}

void motor_fan_stop()
{
    {
        // A sweep cut short ends as its own end does: every motor back at 0.
        std::lock_guard<std::mutex> hold(motor.lock);
        motor.latest++;
        if (motor.sweeping)
            for (int m = 0; m < 2; m++) {
                if (motor.at[m] != 0 && item_write_int_line(motor_paths[m], 0) == 0)
                    motor.at[m] = 0;
                if (motor.at[m] == 0)
                    item_rest_drop(motor_paths[m]);
            }
        motor.sweeping = false;
    }
    std::lock_guard<std::mutex> hold(fan.lock);
    if (!fan.on)
        return;
    fan.latest++;
    fan.on = false;
    fan_off(fan.ctrl);
}

bool motor_fan_running()
{
    {
        std::lock_guard<std::mutex> hold(motor.lock);
        if (motor.sweeping)
            return true;
    }
    std::lock_guard<std::mutex> hold(fan.lock);
    return fan.on;
}

// The first hwmon entry (dot names skipped) whose file name passes the access test.
static std::string fan_hwmon_find(const char *file, int mode)
{
    DIR *d = opendir(FAN_HWMON);
    if (!d)
        return "";
    std::string found;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string path = std::string(FAN_HWMON) + "/" + e->d_name + "/" + file;
        if (access(path.c_str(), mode) == 0) {
            found = std::string(FAN_HWMON) + "/" + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// The fan's control: the duty file, else the first hwmon pwm1 (with its pwm1_enable when
// writable); false when there is none.
static bool fan_find_control(fan_ctrl_t *c)
{
    if (access(FAN_DUTY, F_OK) == 0) {
        *c = {FAN_DUTY, "", false};
        return true;
    }
    std::string dir = fan_hwmon_find("pwm1", W_OK);
    if (dir.empty())
        return false;
    std::string enable = dir + "/pwm1_enable";
    *c = {dir + "/pwm1", access(enable.c_str(), W_OK) == 0 ? enable : "", true};
    return true;
}

static int fan_run(const test_item_t *, test_ctx_t *ctx)
{
    fan_ctrl_t c;
    std::string ctrl;
    if (fan_find_control(&c)) {
        fan_note(c);
        if (!c.pwm) {
            item_write_int_line(FAN_DUTY, FAN_FULL);
            int duty_max = 0;
            if (item_read_int(FAN_DUTY_MAX, &duty_max) != 0 || duty_max <= 0)
                duty_max = 100;
            (void)duty_max; // reported by the driver; the item always runs at full duty
        }
        ctrl = c.ctrl;
        fan_start(c);
        test_progress(ctx, 10, "风扇已启动，5s 后自动停止");
    } else {
        test_progress(ctx, 10, "未找到风扇控制节点，人工判定");
    }
    int rpm = -1;
    std::string speed_dir = fan_hwmon_find("fan1_input", R_OK);
    if (!speed_dir.empty() && item_read_int((speed_dir + "/fan1_input").c_str(), &rpm) != 0)
        rpm = -1;
    char detail[TEST_DETAIL_MAX];
    const char *shown = ctrl.empty() ? "-" : ctrl.c_str();
    if (rpm >= 0)
        snprintf(detail, sizeof detail, "rpm=%d ctrl=%s", rpm, shown);
    else
        snprintf(detail, sizeof detail, "ctrl=%s", shown);
    ctx->resp[0] = 0x00;
    ctx->resp_len = 1;
    test_set_result(ctx, PASS, "风扇人工判定(已启动5s)", detail);
    return 0;
}

const test_item_t item_diopter_motor = {0x0F, "马达测试", "Diopter Motor", TEST_FLAG_MANUAL, motor_run};
const test_item_t item_fan = {0x10, "风扇测试", "Fan", TEST_FLAG_MANUAL, fan_run};
