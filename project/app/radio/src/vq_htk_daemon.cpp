// vq_htk_daemon: owns the head-tracker module on its serial line, publishes its
// attitude, status bytes, GBC angles and calibration state in /vq_htk_shm, and
// takes calibration commands on /tmp/vq_htk.sock; one pass every 100 ms.
#include "htk_calib.h"
#include "htk_log.h"
#include "htk_sock.h"
#include "htk_uart.h"
#include "vq_htk_shm.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#define HTK_PASS_MS 100
#define HTK_SHM_LOCK_TIMEOUT_MS 20     // a reader never holds it this long unless it died
#define HTK_SKIP_REPORT_MS 10000       // skipped updates are reported at most this often
#define HTK_SHM_STUCK_MS 1000          // the same readers holding it this long have died

static struct {
    volatile sig_atomic_t running;
    htk_uart uart;
    vq_htk_shm_t *shm;
    htk_calib_t calib;
    unsigned skipped;           // updates skipped since the last report
    long long last_skip_report; // monotonic ms, 0 never
    uint32_t stuck_readers;     // reader count seen at the first of a run of timeouts
    long long stuck_since;      // monotonic ms of that timeout, 0 none
} htk_daemon;

static void htk_daemon_stop_signal(int) { htk_daemon.running = 0; }

static long long htk_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Takes the record's write lock for one group update. A reader that died holding
// the read lock makes it time out and that update is skipped; once the same reader
// count has held it through a second of timeouts (a live reader holds it for a copy
// of a few bytes), the lock is taken from those readers.
static int htk_publish_begin()
{
    if (shm_template_write_begin(htk_daemon.shm, HTK_SHM_LOCK_TIMEOUT_MS) == 0) {
        htk_daemon.stuck_since = 0;
        return 0;
    }
    long long now = htk_now_ms();
    shm_rwlock_t *lock = shm_template_lock(htk_daemon.shm);
    uint32_t readers = __atomic_load_n(&lock->state, __ATOMIC_SEQ_CST);
    if (htk_daemon.stuck_since != 0 && readers == htk_daemon.stuck_readers &&
        now - htk_daemon.stuck_since >= HTK_SHM_STUCK_MS && shm_rwlock_take_from_readers(lock, readers) == 0) {
        htk_log(LOG_WARNING, "shm read lock held by %u dead reader(s), taken over", readers);
        htk_daemon.stuck_since = 0;
        return 0;
    }
    if (htk_daemon.stuck_since == 0 || readers != htk_daemon.stuck_readers) {
        htk_daemon.stuck_readers = readers;
        htk_daemon.stuck_since = now;
    }
    htk_daemon.skipped++;
    if (htk_daemon.last_skip_report == 0 || now - htk_daemon.last_skip_report >= HTK_SKIP_REPORT_MS) {
        htk_log(LOG_WARNING, "shm write lock timed out, %u update(s) skipped", htk_daemon.skipped);
        htk_daemon.skipped = 0;
        htk_daemon.last_skip_report = now;
    }
    return -1;
}

static void htk_publish_end(int group) { shm_template_write_end(htk_daemon.shm, group, (int32_t)time(nullptr)); }

static void htk_publish_attitude(float roll, float pitch, float yaw)
{
    if (htk_publish_begin() < 0)
        return;
    htk_daemon.shm->roll = roll;
    htk_daemon.shm->pitch = pitch;
    htk_daemon.shm->yaw = yaw;
    htk_publish_end(VQ_HTK_GROUP_ATTITUDE);
}

static void htk_publish_gbc(const htk_gbc_t &g)
{
    if (htk_publish_begin() < 0)
        return;
    vq_htk_shm_t *s = htk_daemon.shm;
    s->gbc_mod = g.mode;
    s->gbc_sen = g.sensor;
    s->gbc_roll = g.roll;
    s->gbc_pitch = g.pitch;
    s->gbc_yaw = g.yaw;
    memcpy(s->gbc_raw, g.raw, sizeof s->gbc_raw);
    htk_publish_end(VQ_HTK_GROUP_GBC);
}

static void htk_publish_status(const uint8_t status[4], uint8_t calib_state)
{
    if (htk_publish_begin() < 0)
        return;
    vq_htk_shm_t *s = htk_daemon.shm;
    memcpy(s->module_status, status, sizeof s->module_status);
    s->calib_state = calib_state;
    s->calib_cmd = htk_daemon.calib.cmd_running;
    htk_publish_end(VQ_HTK_GROUP_STATUS);
}

static void htk_daemon_step(uint8_t cmd)
{
    int send = htk_calib_command(&htk_daemon.calib, cmd);
    if (send >= 0 && htk_send_command(htk_daemon.uart.fd, (uint8_t)send) == 0 &&
        (cmd == HTK_CMD_ZERO || cmd == HTK_CMD_QUIT))
        htk_log(LOG_INFO, "sent cmd=0x%02X", cmd);

    htk_status_t status;
    bool have_status = htk_get_status(&htk_daemon.uart, &status) == 0;
    if (have_status)
        htk_publish_attitude(status.roll, status.pitch, status.yaw);

    htk_gbc_t gbc;
    if (htk_get_gbc(&htk_daemon.uart, &gbc) == 0) {
        htk_publish_gbc(gbc);
        if (!have_status) { // the GBC stream stands in for the attitude
            htk_publish_attitude(gbc.roll, gbc.pitch, gbc.yaw);
            return;
        }
    }
    if (!have_status)
        return;
    uint8_t state = htk_calib_step(&htk_daemon.calib, status.status, status.seq);
    htk_publish_status(status.status, state);
}

// One pass; the command slot stays locked until it has published.
static void htk_daemon_pass()
{
    htk_daemon_step(htk_cmd_begin_pass());
    htk_cmd_end_pass();
}

// A command accepted on the socket ends a held result at once, so its client
// never reads the previous calibration's result as its own.
static void htk_daemon_command_accepted(uint8_t)
{
    htk_calib_t *c = &htk_daemon.calib;
    if (c->phase != HTK_PHASE_NONE || c->hold_passes == 0)
        return;
    c->hold_passes = 0;
    if (htk_publish_begin() < 0)
        return;
    htk_daemon.shm->calib_state = HTK_CALIB_IDLE;
    htk_publish_end(VQ_HTK_GROUP_STATUS);
}

static int htk_daemon_usage(const char *prog, int rc)
{
    fprintf(rc == 0 ? stdout : stderr, "Usage: %s [-d device]\n", prog);
    return rc;
}

int main(int argc, char **argv)
{
    const char *device = HTK_DEFAULT_DEVICE;
    int opt;
    while ((opt = getopt(argc, argv, "d:h")) != -1) {
        if (opt == 'd')
            device = optarg;
        else
            return htk_daemon_usage(argv[0], opt == 'h' ? 0 : 1);
    }
    // A longer path is refused, not cut: the cut path would name another device.
    if (strlen(device) >= sizeof htk_daemon.uart.device) {
        fprintf(stderr, "vq_htk_daemon: device path too long: %s\n", device);
        return 1;
    }

    htk_daemon.running = 1;
    struct sigaction sa = {};
    sa.sa_handler = htk_daemon_stop_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    openlog("vq_htk", LOG_PID, LOG_LOCAL0);
    htk_log(LOG_INFO, "starting on %s", device);

    snprintf(htk_daemon.uart.device, sizeof htk_daemon.uart.device, "%s", device);
    htk_daemon.uart.speed = B115200;
    if (htk_start(&htk_daemon.uart) < 0) {
        htk_log(LOG_ERR, "failed to start HTK thread");
        return 1;
    }
    htk_daemon.shm = (vq_htk_shm_t *)shm_template_create(VQ_HTK_SHM_NAME, VQ_HTK_SHM_MAGIC, "vq_htk_shm_create");
    if (!htk_daemon.shm) {
        htk_log(LOG_ERR, "failed to create shm");
        htk_stop(&htk_daemon.uart);
        return 1;
    }
    bool sock_started = htk_sock_start(VQ_HTK_SOCK_PATH, htk_daemon_command_accepted) == 0;
    if (!sock_started)
        htk_log(LOG_ERR, "socket server failed");
    htk_log(LOG_INFO, "running. shm=%s sock=%s", VQ_HTK_SHM_NAME, VQ_HTK_SOCK_PATH);

    while (htk_daemon.running) {
        htk_daemon_pass();
        struct timespec ts = {0, HTK_PASS_MS * 1000000L};
        nanosleep(&ts, nullptr);
    }

    htk_log(LOG_INFO, "stopping...");
    if (sock_started)
        htk_sock_stop();
    htk_stop(&htk_daemon.uart);
    shm_template_remove(htk_daemon.shm, VQ_HTK_SHM_NAME);
    htk_log(LOG_INFO, "done.");
    closelog();
    return 0;
}
