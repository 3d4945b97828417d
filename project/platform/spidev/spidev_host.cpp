// The PC's spidev port: a node that is a unix socket reaches the simulated peripheral
// behind it; the driver's own limit (module parameter bufsiz) is applied here as the
// kernel does. Any other node behaves like a file: the SPI ioctls fail with ENOTTY.
#include "spidev_port.h"
#include "spidev_wire.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#define SPIDEV_BUFSIZ_PATH "/sys/module/spidev/parameters/bufsiz"
#define SPIDEV_BUFSIZ_DEFAULT 4096u

static bool spidev_is_socket(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int spidev_open(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISSOCK(st.st_mode))
        return open(path, O_RDWR | O_CLOEXEC);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, (struct sockaddr *)&addr, sizeof addr) < 0) {
        int e = errno == ECONNREFUSED ? ENXIO : errno; // no peripheral behind the node
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

static unsigned spidev_bufsiz()
{
    unsigned v = SPIDEV_BUFSIZ_DEFAULT;
    FILE *f = fopen(SPIDEV_BUFSIZ_PATH, "r");
    if (f) {
        if (fscanf(f, "%u", &v) != 1)
            v = SPIDEV_BUFSIZ_DEFAULT;
        fclose(f);
    }
    return v;
}

// One request to the peer and its reply; rx (len bytes) filled when given.
static int spidev_exchange(int fd, uint32_t op, uint32_t value, const void *tx, uint32_t len, void *rx)
{
    spidev_wire_req_t req = {op, value, len, rx ? SPIDEV_WIRE_WANT_RX : 0u};
    spidev_wire_reply_t rep;
    if (spidev_wire_write(fd, &req, sizeof req) < 0 || (len && spidev_wire_write(fd, tx, len) < 0) ||
        spidev_wire_read(fd, &rep, sizeof rep) < 0) {
        errno = EIO;
        return -1;
    }
    if (rep.len) {
        std::vector<char> sink;
        void *dst = rx;
        if (!rx || rep.len != len) {
            sink.resize(rep.len);
            dst = sink.data();
        }
        if (spidev_wire_read(fd, dst, rep.len) < 0) {
            errno = EIO;
            return -1;
        }
    }
    if (rep.error) {
        errno = rep.error;
        return -1;
    }
    return 0;
}

static int spidev_message(int fd, unsigned long request, struct spi_ioc_transfer *xfers)
{
    unsigned n = _IOC_SIZE(request) / sizeof(struct spi_ioc_transfer);
    unsigned total = 0;
    for (unsigned i = 0; i < n; i++)
        total += xfers[i].len;
    if (total > spidev_bufsiz()) {
        errno = EMSGSIZE;
        return -1;
    }
    for (unsigned i = 0; i < n; i++) {
        const struct spi_ioc_transfer &x = xfers[i];
        std::vector<unsigned char> zeros;
        const void *tx = (const void *)(uintptr_t)x.tx_buf;
        if (!tx) { // the controller clocks out zeros
            zeros.assign(x.len, 0);
            tx = zeros.data();
        }
        if (spidev_exchange(fd, SPIDEV_OP_TRANSFER, x.speed_hz, tx, x.len, (void *)(uintptr_t)x.rx_buf) < 0)
            return -1;
    }
    return (int)total;
}

int spidev_ioctl(int fd, unsigned long request, void *arg)
{
    if (!spidev_is_socket(fd))
        return ioctl(fd, request, arg);
    switch (request) {
    case SPI_IOC_WR_MODE:
        return spidev_exchange(fd, SPIDEV_OP_MODE, *(uint8_t *)arg, nullptr, 0, nullptr);
    case SPI_IOC_WR_BITS_PER_WORD:
        return spidev_exchange(fd, SPIDEV_OP_BITS, *(uint8_t *)arg, nullptr, 0, nullptr);
    case SPI_IOC_WR_MAX_SPEED_HZ:
        return spidev_exchange(fd, SPIDEV_OP_SPEED, *(uint32_t *)arg, nullptr, 0, nullptr);
    }
    if (_IOC_TYPE(request) == SPI_IOC_MAGIC && _IOC_NR(request) == 0 && _IOC_DIR(request) == _IOC_WRITE)
        return spidev_message(fd, request, static_cast<struct spi_ioc_transfer *>(arg));
    errno = ENOTTY;
    return -1;
}

int spidev_close(int fd) { return close(fd); }
