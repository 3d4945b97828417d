// link_shm_faker: fills the link shared memory with chosen OSD values, once or with
// values that vary every second (-l), or removes the memory (-x).
#include "link_shm.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

static struct {
    volatile sig_atomic_t running;
    vq_uart_osd_t osd;
} faker;

static void faker_stop(int) { faker.running = 0; }

static void faker_usage(const char *prog)
{
    printf("Usage: %s [options]\n", prog);
    puts("  -b <bitrate>   码率 Kbps (default: 25000)");
    puts("  -d <distance>  距离 米   (default: 120)");
    puts("  -c <channel>   频道 1-31 (default: 5)");
    puts("  -s <signal>    信号 0-4  (default: 3)");
    puts("  -k <link>      链接 0/1  (default: 1)");
    puts("  -l             持续模式");
    puts("  -x             清除共享内存");
}

static void faker_write(vq_uart_shm_t *shm, const vq_uart_osd_t *osd)
{
    if (vq_uart_shm_put_osd(shm, osd, (int32_t)time(nullptr)) < 0)
        fprintf(stderr, "[faker] shared memory stays locked, OSD data not written\n");
}

static void faker_sleep_1s()
{
    struct timespec ts = {1, 0};
    nanosleep(&ts, nullptr); // a stop signal cuts it short
}

int main(int argc, char **argv)
{
    long bitrate = 25000, distance = 120, channel = 5, signal_level = 3, link = 1;
    bool loop = false, clear = false;
    int opt;
    while ((opt = getopt(argc, argv, "b:d:c:s:k:lxh")) != -1) {
        long *field = opt == 'b' ? &bitrate : opt == 'd' ? &distance : opt == 'c' ? &channel
                      : opt == 's' ? &signal_level : opt == 'k' ? &link : nullptr;
        if (field) {
            // Decimal, up to the first other character ("0x10" is 0, "07" is 7, a word 0);
            // the value is stored in its field's width.
            *field = strtol(optarg, nullptr, 10);
        } else if (opt == 'l') {
            loop = true;
        } else if (opt == 'x') {
            clear = true;
        } else {
            faker_usage(argv[0]);
            return opt == 'h' ? 0 : 1;
        }
    }
    if (clear) {
        vq_uart_shm_clear();
        puts("[faker] 共享内存已清除");
        return 0;
    }

    struct sigaction sa = {};
    sa.sa_handler = faker_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    faker.running = 1;
    vq_uart_shm_t *shm = vq_uart_shm_create();
    if (!shm) {
        fprintf(stderr, "[faker] 创建共享内存失败\n");
        return 1;
    }
    srand((unsigned)time(nullptr));
    vq_uart_osd_t *osd = &faker.osd;
    osd->bitrate = (uint32_t)bitrate;
    osd->distance = (uint16_t)distance;
    osd->channel = (uint8_t)channel;
    osd->link = (uint8_t)link;
    osd->signal_level = (int8_t)signal_level;
    faker_write(shm, osd);
    printf("[faker] OSD data written: bitrate=%u, dist=%u, ch=%u, link=%u, sig=%d\n", osd->bitrate, osd->distance,
           osd->channel, osd->link, osd->signal_level);

    if (loop) {
        puts("[faker] 持续模式：每秒随机变化数据，Ctrl+C 退出");
        fflush(stdout);
        while (faker.running) {
            faker_sleep_1s();
            if (!faker.running)
                break;
            osd->bitrate = (uint32_t)(bitrate + rand() % 5000 - 2500);
            osd->distance = (uint16_t)(distance + rand() % 20 - 10);
            osd->signal_level = (int8_t)(rand() % 5);
            if (rand() % 20 == 0)
                osd->link = !osd->link;
            faker_write(shm, osd);
            printf("\r[faker] br=%5u dist=%3u ch=%u link=%u sig=%d  ", osd->bitrate, osd->distance, osd->channel,
                   osd->link, osd->signal_level);
            fflush(stdout);
        }
        puts("\n[faker] 退出");
    } else {
        puts("[faker] 单次写入完成。共享内存保持有效，Ctrl+C 后用 -x 清除。");
        puts("[faker] 按 Ctrl+C 退出（共享内存保持有效）");
        fflush(stdout);
        while (faker.running)
            faker_sleep_1s();
    }
    shm_template_unmap(shm); // the memory stays for others
    return 0;
}
