// The two hardware fixes of the recorder's start: the MIPI receiver's lane enables
// in the GRF, and the FPGA reset pulse on GPIO 134 with its fallbacks through
// physical memory (GPIO4 pin 6) and the FPGA's SPI soft reset.
#include "rec_daemon.h"
#include "rec_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
    REC_FPGA_PULSE_MS = 20,
    REC_FPGA_SETTLE_MS = 200,
    REC_GPIO_EXPORT_WAIT_MS = 50,
    REC_GRF_DATALANE_EN = 0xF,
};
// Upper half-words are write-enable masks of the lower ones.
#define REC_GRF_LANES_ON 0x01F001F0u
#define REC_GPIO4_PIN6_LOW 0x00400000u
#define REC_GPIO4_PIN6_HIGH 0x00400040u
#define REC_GPIO_EXPORT "/sys/class/gpio/export"
#define REC_SPI_RESET "/sys/bus/spi/devices/spi0.0/reset"

static void rec_sleep_ms(int ms)
{
    usleep((useconds_t)ms * 1000);
}

// Writes the whole text once to a sysfs attribute; 0, or -1 with errno.
static int rec_sysfs_write(const char *path, const char *text)
{
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = write(fd, text, strlen(text));
    int saved = errno;
    close(fd);
    errno = saved;
    return n == (ssize_t)strlen(text) ? 0 : -1;
}

enum { REC_DEVMEM_OPEN_FAILED = 1, REC_DEVMEM_MAP_FAILED = 2 };

// One page-aligned window of physical memory, or null with the failed step in
// *failed and errno kept.
static volatile uint32_t *rec_devmem_map(uint32_t phys, size_t len, int *failed)
{
    int fd = open(REC_DEVMEM, O_RDWR | O_SYNC | O_CLOEXEC);
    if (fd < 0) {
        *failed = REC_DEVMEM_OPEN_FAILED;
        return nullptr;
    }
    void *map = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, (off_t)phys);
    int saved = errno;
    close(fd);
    errno = saved;
    if (map == MAP_FAILED) {
        *failed = REC_DEVMEM_MAP_FAILED;
        return nullptr;
    }
    return (volatile uint32_t *)map;
}

void grf_fix(void)
{
    int failed = 0;
    volatile uint32_t *grf = rec_devmem_map(REC_GRF_BASE, REC_GRF_MAP_LEN, &failed);
    if (!grf) {
        if (failed == REC_DEVMEM_OPEN_FAILED)
            rec_err(REC_TAG_MAIN, "grf_fix: open /dev/mem (rw): %s\n", strerror(errno));
        else
            rec_err(REC_TAG_MAIN, "grf_fix: mmap GRF failed: %s\n", strerror(errno));
        return;
    }
    volatile uint32_t *lanes = grf + REC_GRF_LANES_OFF / 4;
    uint32_t was = *lanes;
    if (((was >> 4) & 0xF) != REC_GRF_DATALANE_EN || !((was >> 8) & 1)) {
        rec_log(REC_TAG_MAIN, "grf_fix: forcing DATALANE_EN=0xf CLKLANE_EN=1 (was 0x%08x)\n", was);
        *lanes = REC_GRF_LANES_ON;
    }
    munmap((void *)grf, REC_GRF_MAP_LEN);
}

int fpga_rst_gpio_set(int value)
{
    char path[64];
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/value", REC_FPGA_RST_GPIO);
    if (rec_sysfs_write(path, value ? "1" : "0") != 0) {
        rec_err(REC_TAG_MAIN, "fpga_rst: cannot write gpio%d value: %s\n", REC_FPGA_RST_GPIO, strerror(errno));
        return -1;
    }
    return 0;
}

// GPIO 134 through sysfs; -1 when the line cannot be driven.
static int rec_fpga_reset_gpio(void)
{
    char path[64];
    snprintf(path, sizeof path, "/sys/class/gpio/gpio%d/direction", REC_FPGA_RST_GPIO);
    if (access(path, F_OK) != 0) {
        char number[16];
        snprintf(number, sizeof number, "%d", REC_FPGA_RST_GPIO);
        int fd = open(REC_GPIO_EXPORT, O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            rec_err(REC_TAG_MAIN, "fpga_rst: cannot open gpio export: %s\n", strerror(errno));
            return -1;
        }
        ssize_t n = write(fd, number, strlen(number));
        (void)n; // an export that the kernel refuses shows as a missing direction file
        close(fd);
        rec_sleep_ms(REC_GPIO_EXPORT_WAIT_MS);
    }
    if (rec_sysfs_write(path, "high") != 0) {
        rec_err(REC_TAG_MAIN, "fpga_rst: cannot set gpio%d direction: %s\n", REC_FPGA_RST_GPIO, strerror(errno));
        return -1;
    }
    fpga_rst_gpio_set(0);
    rec_sleep_ms(REC_FPGA_PULSE_MS);
    fpga_rst_gpio_set(1);
    return 0;
}

// Pin 6 of GPIO4's data register through physical memory; -1 when it cannot be mapped.
static int rec_fpga_reset_devmem(void)
{
    int failed = 0;
    volatile uint32_t *gpio4 = rec_devmem_map(REC_GPIO4_BASE, REC_GPIO4_MAP_LEN, &failed);
    if (!gpio4) {
        if (failed == REC_DEVMEM_OPEN_FAILED)
            rec_err(REC_TAG_MAIN, "fpga_rst: open /dev/mem: %s\n", strerror(errno));
        else
            rec_err(REC_TAG_MAIN, "fpga_rst: mmap GPIO4 failed: %s\n", strerror(errno));
        return -1;
    }
    gpio4[0] = REC_GPIO4_PIN6_LOW;
    rec_sleep_ms(REC_FPGA_PULSE_MS);
    gpio4[0] = REC_GPIO4_PIN6_HIGH;
    munmap((void *)gpio4, REC_GPIO4_MAP_LEN);
    return 0;
}

void rec_fpga_reset(void)
{
    rec_log(REC_TAG_MAIN, "FPGA reset: pulse %dms, settle %dms\n", REC_FPGA_PULSE_MS, REC_FPGA_SETTLE_MS);
    if (rec_fpga_reset_gpio() == 0)
        return;
    if (rec_fpga_reset_devmem() == 0)
        return;
    rec_err(REC_TAG_MAIN, "FPGA reset: devmem failed, trying SPI soft-reset\n");
    if (rec_sysfs_write(REC_SPI_RESET, "1") != 0) {
        rec_err(REC_TAG_MAIN, "fpga_rst: cannot open %s: %s\n", REC_SPI_RESET, strerror(errno));
        return;
    }
    rec_log(REC_TAG_MAIN, "fpga_rst: SPI soft-reset (reg 0x02) sent\n");
}
