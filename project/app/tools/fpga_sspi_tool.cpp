// fpga_sspi_tool: reads the FPGA's IDCODE, status register and USERCODE through its
// slave-SPI configuration port, runs the SoC's SPI loopback self-test and loads a
// bitstream into the FPGA's configuration SRAM; drives JTAG_EN and PROGRAMN by GPIO.
#include "fpga_sspi_tool_proto.h"
#include "spidev_port.h"
#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

enum sspi_mode { MODE_IDCODE, MODE_STATUS, MODE_USERCODE, MODE_PROGRAM, MODE_LOOPBACK };

static struct {
    int mode;
    const char *device;
    unsigned hz;
    int jtag_en; // -1: not driven
    bool pulse;
    bool key_on;
    bool verbose;
    const char *bitstream;
    bool key_sent;
} sspi;

static void sleep_ms(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

static long long now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static int gpio_drive(int number, int level)
{
    char path[64];
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%d", number);
    if (access(path, F_OK) != 0) {
        int rc = sysfs_write_int("/sys/class/gpio/export", number, nullptr);
        int e = errno;
        sleep_ms(50);
        if (rc < 0 && access(path, F_OK) != 0) {
            fprintf(stderr, "gpio export %d: %s\n", number, strerror(e));
            return -1;
        }
    }
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/direction", number);
    if (sysfs_write_text(path, "out", nullptr) < 0) {
        fprintf(stderr, "gpio %d direction: %s\n", number, strerror(errno));
        return -1;
    }
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/value", number);
    if (sysfs_write_text(path, level ? "1" : "0", nullptr) < 0) {
        fprintf(stderr, "gpio %d value: %s\n", number, strerror(errno));
        return -1;
    }
    return 0;
}

static int programn_pulse()
{
    if (sspi.verbose)
        printf("[gpio] PROGRAMN (gpio%d) pulse: LOW 200ms -> HIGH, wait 1s\n", SSPI_GPIO_PROGRAMN);
    if (gpio_drive(SSPI_GPIO_PROGRAMN, 0) < 0) {
        fprintf(stderr, "failed to pull PROGRAMN LOW\n");
        return -1;
    }
    sleep_ms(200);
    if (gpio_drive(SSPI_GPIO_PROGRAMN, 1) < 0) {
        fprintf(stderr, "failed to release PROGRAMN HIGH\n");
        return -1;
    }
    sleep_ms(1000);
    sspi.key_sent = false;
    return 0;
}

static int jtag_en_drive()
{
    if (sspi.jtag_en < 0)
        return 0;
    if (sspi.verbose)
        printf("[gpio] JTAG_EN (gpio%d) = %d\n", SSPI_GPIO_JTAG_EN, sspi.jtag_en);
    if (gpio_drive(SSPI_GPIO_JTAG_EN, sspi.jtag_en) < 0) {
        fprintf(stderr, "failed to drive JTAG_EN\n");
        return -1;
    }
    sleep_ms(1);
    return 0;
}

static int spi_open()
{
    int fd = spidev_open(sspi.device);
    if (fd < 0) {
        fprintf(stderr, "open %s: %s\n", sspi.device, strerror(errno));
        return -1;
    }
    uint8_t mode = SPI_MODE_0, bits = 8;
    uint32_t speed = sspi.hz;
    if (spidev_ioctl(fd, SPI_IOC_WR_MODE, &mode) < 0 || spidev_ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0 ||
        spidev_ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed) < 0) {
        fprintf(stderr, "spidev ioctl: %s\n", strerror(errno));
        spidev_close(fd);
        return -1;
    }
    if (sspi.verbose)
        printf("[spi] %s mode=0 bits=8 speed=%u Hz\n", sspi.device, sspi.hz);
    return fd;
}

static int spi_xfer(int fd, const uint8_t *tx, uint8_t *rx, size_t len)
{
    struct spi_ioc_transfer x = {};
    x.tx_buf = (uintptr_t)tx;
    x.rx_buf = (uintptr_t)rx;
    x.len = (uint32_t)len;
    x.speed_hz = sspi.hz;
    x.bits_per_word = 8;
    if (spidev_ioctl(fd, SPI_IOC_MESSAGE(1), &x) < 0) {
        fprintf(stderr, "SPI_IOC_MESSAGE (%u bytes): %s\n", (unsigned)len, strerror(errno));
        return -1;
    }
    return 0;
}

static void hexdump_line(const char *label, const uint8_t *bytes, size_t len)
{
    fputs(sspi_hexdump_text(label, bytes, len).c_str(), stdout);
}

static int sspi_send_key(int fd)
{
    if (!sspi.key_on || sspi.key_sent)
        return 0;
    uint8_t rx[sizeof sspi_activation_key];
    if (spi_xfer(fd, sspi_activation_key, rx, sizeof rx) < 0)
        return -1;
    if (sspi.verbose) {
        hexdump_line("key TX", sspi_activation_key, sizeof rx);
        hexdump_line("key RX", rx, sizeof rx);
    }
    usleep(1500);
    sspi.key_sent = true;
    return 0;
}

static int sspi_cmd(int fd, const uint8_t *tx, uint8_t *rx, size_t len)
{
    if (sspi_send_key(fd) < 0 || spi_xfer(fd, tx, rx, len) < 0)
        return -1;
    if (sspi.verbose) {
        hexdump_line("cmd TX", tx, len);
        hexdump_line("cmd RX", rx, len);
    }
    return 0;
}

static int sspi_cmd4(int fd, uint8_t command, uint8_t operand)
{
    uint8_t tx[4] = {command, operand, 0, 0}, rx[4];
    return sspi_cmd(fd, tx, rx, sizeof tx);
}

static int sspi_read32(int fd, uint8_t command, uint32_t &out)
{
    uint8_t tx[8] = {command}, rx[8];
    if (sspi_cmd(fd, tx, rx, sizeof tx) < 0)
        return -1;
    out = sspi_be32(rx + 4);
    return 0;
}

static int sspi_read_status(int fd, uint64_t &out)
{
    uint8_t tx[12] = {SSPI_STATUS}, rx[12];
    if (sspi_cmd(fd, tx, rx, sizeof tx) < 0)
        return -1;
    out = sspi_be64(rx + 4);
    return 0;
}

// One busy check; the answer byte in rx4.
static int sspi_busy_check(int fd, uint8_t &rx4)
{
    uint8_t tx[5] = {SSPI_BUSY_CHECK}, rx[5];
    if (sspi_cmd(fd, tx, rx, sizeof tx) < 0)
        return -1;
    rx4 = rx[4];
    return 0;
}

static int sspi_wait_busy(int fd, int timeout_ms)
{
    long long start = now_ms();
    int ff_run = 0;
    for (;;) {
        uint8_t rx4;
        if (sspi_busy_check(fd, rx4) < 0)
            return -1;
        if (rx4 == 0x00)
            return 0;
        if (rx4 == 0xFF) {
            if (++ff_run >= 100) {
                fprintf(stderr, "BUSY poll: MISO stuck at 0xFF for ~500 ms.\nFPGA stopped responding on SSPI "
                                "(likely bitstream abort\nor FPGA entered a state that deactivated SSPI).\n");
                return -1;
            }
        } else {
            ff_run = 0;
            if (rx4 != 0x80 && sspi.verbose)
                printf("[busy] unusual rx=0x%02X, treating as busy\n", rx4);
        }
        if (now_ms() - start >= timeout_ms) {
            fprintf(stderr, "BUSY timeout after %d ms (last rx=0x%02X)\n", timeout_ms, rx4);
            return -1;
        }
        sleep_ms(5);
    }
}

static void print_hints(uint32_t idcode)
{
    puts("\n--- hints ---");
    if (idcode == 0xFFFFFFFFu) {
        puts("  All-1s: MISO floats or FPGA silent.");
        puts("    * Check FPGA VCC / POR / INITN.");
        puts("    * Check MISO wire to FPGA SO.");
        puts("    * Check CFG straps set to Slave SPI.");
        puts("    * Confirm JTAG_EN is at the board's SSPI-enable level.");
    } else if (idcode == 0) {
        puts("  All-0s: MISO pulled low / FPGA drives 0.");
    } else {
        printf("  Unexpected value. Expected LIFCL-40 = 0x%08X (mask 0x%08X).\n", SSPI_IDCODE_LIFCL40,
               SSPI_IDCODE_MASK);
    }
}

static void sspi_usage(const char *prog, FILE *out)
{
    fprintf(out, "Lattice CrossLink-NX (LIFCL-40) Slave-SPI utility\n");
    fprintf(out, "Usage:\n");
    fprintf(out, "  %s                     Read IDCODE (default)\n", prog);
    fprintf(out, "  %s -c                  Read IDCODE\n", prog);
    fprintf(out, "  %s -s                  Read STATUS register\n", prog);
    fprintf(out, "  %s -u                  Read USERCODE\n", prog);
    fprintf(out, "  %s -L                  SPI loopback (jumper MOSI<->MISO first)\n", prog);
    fprintf(out, "  %s -p <bitstream.bin>  Program SRAM configuration\n", prog);
    fprintf(out, "\nOptions:\n");
    fprintf(out, "  -D <dev>   SPI device   (default %s)\n", SSPI_DEFAULT_DEVICE);
    fprintf(out, "  -f <Hz>    SPI clock Hz (default %u)\n", SSPI_DEFAULT_HZ);
    fprintf(out, "  -J <0|1>   Drive JTAG_EN (gpio%d) once before SPI access.\n", SSPI_GPIO_JTAG_EN);
    fprintf(out, "             Typical: -J 0 selects Slave-SPI mode. Not restored.\n");
    fprintf(out, "  -r         Pulse PROGRAMN (gpio%d) LOW -> HIGH before SPI access.\n", SSPI_GPIO_PROGRAMN);
    fprintf(out, "             Reboots the FPGA from flash. Use on fresh Linux boot or\n");
    fprintf(out, "             whenever SSPI reads come back all 0xFF. Program mode (-p)\n");
    fprintf(out, "             always does this regardless of -r.\n");
    fprintf(out, "  -K         Skip activation key (diagnostic; normally ON by default).\n");
    fprintf(out, "             The key is required the FIRST transaction after a PROGRAMN\n");
    fprintf(out, "             pulse; once sent it latches until the next pulse.\n");
    fprintf(out, "  -v         Dump TX/RX bytes\n");
    fprintf(out, "  -h         This help\n");
    fprintf(out, "\nTypical first-run on a fresh system:\n");
    fprintf(out, "  %s -J 0 -r -v -c           # reset FPGA, read IDCODE\n", prog);
    fprintf(out, "\nAfter the first -r, SSPI stays activated, so subsequent reads can\n");
    fprintf(out, "skip -r to avoid disrupting the running FPGA design:\n");
    fprintf(out, "  %s -c                      # quick IDCODE re-read, no disruption\n", prog);
    fprintf(out, "  %s -s                      # read status register\n", prog);
    fprintf(out, "\nProgramming (always resets FPGA):\n");
    fprintf(out, "  %s -J 0 -p my.bit          # program SRAM from bitstream\n", prog);
    fprintf(out, "\nDiagnostics:\n");
    fprintf(out, "  %s -J 0 -f 1000000 -v -c   # slow clock (1 MHz)\n", prog);
    fprintf(out, "  %s -L                      # SoC SPI loopback self-test\n", prog);
}

static int run_read()
{
    if (jtag_en_drive() < 0 || (sspi.pulse && programn_pulse() < 0))
        return 1;
    int fd = spi_open();
    if (fd < 0)
        return 1;
    int rc = 1;
    if (sspi.mode == MODE_IDCODE) {
        uint32_t id;
        if (sspi_read32(fd, SSPI_IDCODE, id) == 0) {
            if (sspi_idcode_ok(id)) {
                printf("IDCODE = 0x%08X (LIFCL-40 compatible)\n", id);
                rc = 0;
            } else {
                printf("IDCODE = 0x%08X (no/unknown device)\n", id);
                print_hints(id);
            }
        }
    } else if (sspi.mode == MODE_USERCODE) {
        uint32_t uc;
        if (sspi_read32(fd, SSPI_USERCODE, uc) == 0) {
            printf("USERCODE = 0x%08X\n", uc);
            rc = 0;
        }
    } else {
        uint64_t s;
        if (sspi_read_status(fd, s) == 0) {
            sspi_status_t st = sspi_status_decode(s);
            printf("STATUS = 0x%016llX\n", (unsigned long long)s);
            printf("  DONE=%d  BUSY=%d  FAIL=%d  INITN=%d  SSPI_LOCKED=%d\n", st.done, st.busy, st.fail, st.initn,
                   st.sspi_locked);
            printf("  SPIm_FAIL=%d  EXEC_ERR=%d  INVALID_CMD=%d  BSE_ERR=%u (%s)\n", st.spim_fail, st.exec_err,
                   st.invalid_cmd, st.bse_err, sspi_bse_name(st.bse_err));
            rc = 0;
        }
    }
    spidev_close(fd);
    return rc;
}

static int run_loopback()
{
    static const uint8_t tx[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x23, 0x45, 0x67};
    uint8_t rx[8];
    int fd = spi_open();
    if (fd < 0)
        return 1;
    int rc = spi_xfer(fd, tx, rx, sizeof tx);
    spidev_close(fd);
    if (rc < 0)
        return 1;
    hexdump_line("TX", tx, sizeof tx);
    hexdump_line("RX", rx, sizeof rx);
    bool all_ff = true, all_00 = true;
    for (uint8_t b : rx) {
        all_ff = all_ff && b == 0xFF;
        all_00 = all_00 && b == 0x00;
    }
    if (memcmp(tx, rx, sizeof tx) == 0) {
        puts("PASS: SoC SPI1 hardware & pinmux OK (TX == RX).");
        return 0;
    }
    if (all_ff)
        puts("INCONCLUSIVE: RX all 0xFF. Possible reasons:\n   (a) MOSI-MISO jumper not physically in place,\n"
             "   (b) FPGA still in circuit - its MISO pull-up wins over MOSI drive.\n"
             "   Remove / power down the FPGA first and re-run to make this test valid.");
    else if (all_00)
        puts("FAIL: RX all 0x00 -> MISO stuck LOW (short to GND?)");
    else
        puts("FAIL: partial mismatch -> marginal signal integrity.");
    return 1;
}

static long spidev_bufsiz()
{
    long v = SSPI_BUFSIZ_DEFAULT;
    FILE *f = fopen(SSPI_BUFSIZ_PATH, "r");
    if (f) {
        if (fscanf(f, "%ld", &v) != 1)
            v = SSPI_BUFSIZ_DEFAULT;
        fclose(f);
    }
    return v;
}

// Steps 3 to 12 of programming on an open device; the exit status.
static int program_steps(int fd, FILE *file, long size)
{
    uint32_t id = 0;
    if (sspi_read32(fd, SSPI_IDCODE, id) < 0 || !sspi_idcode_ok(id)) {
        fprintf(stderr, "[1/7] IDCODE=0x%08X — aborting.\n", id);
        print_hints(id);
        return 1;
    }
    printf("[1/7] IDCODE = 0x%08X OK\n", id);

    puts("[1b] LSC_REFRESH (soft PROGRAMN toggle)");
    if (sspi_cmd4(fd, SSPI_LSC_REFRESH, 0) < 0)
        return 1;
    sleep_ms(8);
    puts("[2/7] ISC_ENABLE");
    if (sspi_cmd4(fd, SSPI_ISC_ENABLE, 0) < 0 || sspi_wait_busy(fd, 1000) < 0)
        return 1;
    puts("[3/7] ISC_ERASE");
    if (sspi_cmd4(fd, SSPI_ISC_ERASE, 0x01) < 0 || sspi_wait_busy(fd, 30000) < 0)
        return 1;
    puts("[4/7] LSC_INIT_ADDRESS");
    if (sspi_cmd4(fd, SSPI_LSC_INIT_ADDRESS, 0) < 0)
        return 1;

    long burst = size + 4;
    long limit = spidev_bufsiz();
    printf("[5/7] LSC_BITSTREAM_BURST (%ld bytes, need bufsiz>=%ld, have %ld)\n", size, burst, limit);
    if (limit < burst) {
        fprintf(stderr,
                "ERROR: spidev bufsiz=%ld is smaller than required %ld.\n       Bump it by adding "
                "'spidev.bufsiz=%ld' (or larger)\n       to the kernel command line and rebooting.\n",
                limit, burst, sspi_bufsiz_advice(burst));
        return 1;
    }
    std::vector<uint8_t> buf;
    try {
        buf.resize((size_t)burst);
    } catch (const std::bad_alloc &) {
        perror("malloc");
        return 1;
    }
    buf[0] = SSPI_LSC_BITSTREAM_BURST;
    size_t got = fread(buf.data() + 4, 1, (size_t)size, file);
    if ((long)got < size) {
        fprintf(stderr, "fread short: %ld of %ld\n", (long)got, size);
        return 1;
    }
    if (sspi_send_key(fd) < 0 || spi_xfer(fd, buf.data(), nullptr, buf.size()) < 0)
        return 1;

    sleep_ms(100);
    uint8_t rx4;
    if (sspi_busy_check(fd, rx4) < 0)
        return 1;
    if (rx4 == 0xFF) {
        puts("[post] SSPI returned 0xFF after bitstream burst.");
        puts("       This is EXPECTED if the bitstream was built with");
        puts("       SLAVE_SPI_PORT = Disable; the FPGA has likely");
        puts("       woken up into user mode and released the SSPI port.");
        puts("       Cannot verify DONE/FAIL bits via SSPI - check the");
        puts("       actual FPGA-driven peripherals (LCD/camera/etc.)");
        puts("       to confirm the new design is running.");
        return 0;
    }
    if (sspi_wait_busy(fd, 5000) < 0)
        return 1;
    puts("[6/7] ISC_PROGRAM_DONE");
    if (sspi_cmd4(fd, SSPI_ISC_PROGRAM_DONE, 0) < 0 || sspi_wait_busy(fd, 1000) < 0)
        return 1;
    puts("[7/7] ISC_DISABLE");
    sspi_cmd4(fd, SSPI_ISC_DISABLE, 0);
    uint64_t s;
    if (sspi_read_status(fd, s) < 0)
        return 1;
    sspi_status_t st = sspi_status_decode(s);
    printf("STATUS = 0x%016llX  DONE=%d FAIL=%d BSE=%u (%s)\n", (unsigned long long)s, st.done, st.fail, st.bse_err,
           sspi_bse_name(st.bse_err));
    return st.done && !st.fail ? 0 : 1;
}

static int run_program()
{
    struct stat st;
    if (stat(sspi.bitstream, &st) < 0) {
        fprintf(stderr, "stat %s: %s\n", sspi.bitstream, strerror(errno));
        return 1;
    }
    FILE *file = fopen(sspi.bitstream, "rb");
    if (!file) {
        fprintf(stderr, "open %s: %s\n", sspi.bitstream, strerror(errno));
        return 1;
    }
    int rc = 1;
    if (jtag_en_drive() == 0 && programn_pulse() == 0) {
        int fd = spi_open();
        if (fd >= 0) {
            printf("Bitstream: %s (%ld bytes)\n", sspi.bitstream, (long)st.st_size);
            rc = program_steps(fd, file, (long)st.st_size);
            spidev_close(fd);
        }
    }
    fclose(file);
    return rc;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    sspi.mode = MODE_IDCODE;
    sspi.device = SSPI_DEFAULT_DEVICE;
    sspi.hz = SSPI_DEFAULT_HZ;
    sspi.jtag_en = -1;
    sspi.key_on = true;
    int opt;
    while ((opt = getopt(argc, argv, "csup:D:f:J:rKvhL")) != -1) {
        switch (opt) {
        case 'c': sspi.mode = MODE_IDCODE; break;
        case 's': sspi.mode = MODE_STATUS; break;
        case 'u': sspi.mode = MODE_USERCODE; break;
        case 'L': sspi.mode = MODE_LOOPBACK; break;
        case 'p':
            sspi.mode = MODE_PROGRAM;
            sspi.bitstream = optarg;
            break;
        case 'D': sspi.device = optarg; break;
        case 'f':
            if (sspi_parse_clock(optarg, sspi.hz) < 0) {
                fprintf(stderr, "bad -f value '%s' (100kHz..135MHz)\n", optarg);
                return 1;
            }
            break;
        case 'J':
            if (sspi_parse_level(optarg, sspi.jtag_en) < 0) {
                fprintf(stderr, "bad -J value '%s' (expect 0 or 1)\n", optarg);
                return 1;
            }
            break;
        case 'r': sspi.pulse = true; break;
        case 'K': sspi.key_on = false; break;
        case 'v': sspi.verbose = true; break;
        case 'h': sspi_usage(argv[0], stdout); return 0;
        default: sspi_usage(argv[0], stderr); return 1;
        }
    }
    if (sspi.mode == MODE_LOOPBACK)
        return run_loopback();
    if (sspi.mode == MODE_PROGRAM)
        return run_program();
    return run_read();
}
