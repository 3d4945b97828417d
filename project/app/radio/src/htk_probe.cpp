// htk_probe: bench and service tool of the head tracker. Reports the angles and
// status from /vq_htk_shm; with -c it asks vq_htk_daemon to calibrate (or zero,
// or quit) and follows the calibration to its result with guidance.
#include "htk_calib.h"
#include "htk_probe_guide.h"
#include "vq_htk_shm.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#define PROBE_CYCLE_MS 100
#define PROBE_REPORT_EVERY 10
#define PROBE_WAIT_REPORT_EVERY 50
#define PROBE_LOCK_WAIT_MS 100 // the stop flag is looked at this often while the lock is held

static struct {
    volatile sig_atomic_t running;
    vq_htk_shm_t *shm;
    int verbose;
    const char *word; // -c argument, nullptr without
    int cmd;
    htk_guide_t guide;
} probe;

static void probe_stop_signal(int) { probe.running = 0; }

static int probe_usage(const char *prog, int rc)
{
    printf("HTK Debug Tool (shm/socket client, requires vq_htk_daemon)\n");
    printf("Usage: %s [options]\n", prog);
    printf("  -c <cmd>  Calibration: acce/gyro/magn/zero/quit\n");
    printf("  -v        Verbose (print every cycle)\n");
    printf("  -h        Show this help\n");
    return rc;
}

// A socket failure: on standard error and in the log.
static void probe_perror(const char *what)
{
    const char *err = strerror(errno);
    fprintf(stderr, "%s: %s\n", what, err);
    syslog(LOG_ERR, "%s: %s", what, err);
}

// Sends the command byte; returns the daemon's reply, -1 on any failure.
static int probe_send_command(uint8_t cmd)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        probe_perror("socket");
        return -1;
    }
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", VQ_HTK_SOCK_PATH);
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) < 0) {
        probe_perror("connect to daemon");
        close(fd);
        return -1;
    }
    uint8_t reply = 0;
    int rc = -1;
    if (send(fd, &cmd, 1, MSG_NOSIGNAL) == 1 && recv(fd, &reply, 1, 0) == 1)
        rc = reply;
    close(fd);
    return rc;
}

// The record's read lock, waited for while the probe is not stopped; 0, or -1
// once a stop arrived.
static int probe_rdlock(void)
{
    while (probe.running)
        if (shm_rwlock_timedrdlock(&probe.shm->lock, PROBE_LOCK_WAIT_MS) == 0)
            return 0;
    return -1;
}

// One monitoring cycle; returns 1 when a calibration result ends the loop.
static int probe_cycle(unsigned n)
{
    vq_htk_shm_t *s = probe.shm;
    bool report = probe.verbose || n % PROBE_REPORT_EVERY == 0;

    if (probe_rdlock() < 0)
        return 0;
    bool gbc_valid = s->gbc_valid != 0;
    uint8_t mod = s->gbc_mod;
    int8_t sen = s->gbc_sen;
    float groll = s->gbc_roll, gpitch = s->gbc_pitch, gyaw = s->gbc_yaw;
    shm_rwlock_unlock(&s->lock);
    if (gbc_valid && report)
        syslog(LOG_INFO, "[GBC] mod=%u sen=%d  roll=%7.2f  pitch=%7.2f  yaw=%7.2f", mod, sen, groll, gpitch, gyaw);

    uint8_t st[4], state;
    if (probe_rdlock() < 0)
        return 0;
    bool status_valid = s->status_valid != 0;
    memcpy(st, s->module_status, sizeof st);
    state = s->calib_state;
    shm_rwlock_unlock(&s->lock);
    if (probe_rdlock() < 0)
        return 0;
    bool attitude_valid = s->attitude_valid != 0;
    float roll = s->roll, pitch = s->pitch, yaw = s->yaw;
    shm_rwlock_unlock(&s->lock);
    if (!status_valid || !attitude_valid) {
        if (n % PROBE_WAIT_REPORT_EVERY == 0)
            syslog(LOG_DEBUG, "[HTK] Waiting for data...");
        return 0;
    }

    if (!probe.word) {
        if (report)
            syslog(LOG_INFO, "[HTK] cmd=%s type=%s prg=%u%% err=%u%%  roll=%7.2f pitch=%7.2f yaw=%7.2f",
                   htk_echo_name(st[0]), htk_type_name(st[1]), st[2], st[3], roll, pitch, yaw);
        return 0;
    }
    syslog(LOG_INFO, "[CAL] state=%s cmd=%s type=%s progress=%u%% error=%u%%  roll=%7.2f pitch=%7.2f yaw=%7.2f",
           htk_state_name(state), htk_echo_name(st[0]), htk_type_name(st[1]), st[2], st[3], roll, pitch, yaw);
    if (state == HTK_CALIB_RUNNING) {
        for (const std::string &line : htk_guide_step(&probe.guide, st[2]))
            syslog(LOG_INFO, "%s", line.c_str());
    } else if (state == HTK_CALIB_SUCCESS) {
        syslog(LOG_INFO, "*** CALIBRATION SUCCESS (error=%u%%) ***", st[3]);
        return 1;
    } else if (state == HTK_CALIB_FAILED) {
        syslog(LOG_ERR, "*** CALIBRATION FAILED (error=%u%%) ***", st[3]);
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    int opt;
    while ((opt = getopt(argc, argv, "c:vh")) != -1) {
        if (opt == 'c')
            probe.word = optarg;
        else if (opt == 'v')
            probe.verbose = 1;
        else
            return probe_usage(argv[0], opt == 'h' ? 0 : 1);
    }
    probe.running = 1;
    struct sigaction sa = {};
    sa.sa_handler = probe_stop_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    probe.shm = (vq_htk_shm_t *)shm_template_open(VQ_HTK_SHM_NAME, VQ_HTK_SHM_MAGIC, "vq_htk_shm_open");
    if (!probe.shm) {
        fprintf(stderr, "Cannot open shm. Is vq_htk_daemon running?\n");
        syslog(LOG_ERR, "Cannot open shm. Is vq_htk_daemon running?");
        return 1;
    }
    syslog(LOG_INFO, "HTK Debug: connected to daemon via shm");

    if (probe.word) {
        probe.cmd = htk_cmd_from_word(probe.word);
        if (probe.cmd < 0) {
            syslog(LOG_ERR, "Unknown command: %s (valid: acce/gyro/magn/zero/quit)", probe.word);
            shm_template_unmap(probe.shm);
            return 1;
        }
        int reply = probe_send_command((uint8_t)probe.cmd);
        if (reply != VQ_HTK_REPLY_TAKEN) {
            syslog(LOG_ERR, "Daemon rejected command (reply=%d). Busy or not running?", reply);
            shm_template_unmap(probe.shm);
            return 1;
        }
        syslog(LOG_INFO, "Calibration command '%s' sent to daemon, monitoring...", probe.word);
        htk_guide_init(&probe.guide, (uint8_t)probe.cmd);
    }

    for (unsigned n = 1; probe.running; n++) {
        struct timespec ts = {0, PROBE_CYCLE_MS * 1000000L};
        nanosleep(&ts, nullptr);
        if (probe_cycle(n))
            break;
    }
    shm_template_unmap(probe.shm);
    syslog(LOG_INFO, "Done.");
    return 0;
}
