// The spidev port on a socket node: request bytes as the peer sees them, received
// bytes and errors handed back, and plain files refusing the SPI ioctls.
#include "spidev_port.h"
#include "spidev_wire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/spi/spidev.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct FakePeer {
    std::string dir, path;
    int listen_fd = -1;
    std::vector<std::vector<unsigned char>> seen; // each request as raw bytes
    int32_t answer_error = 0;

    FakePeer()
    {
        char tmpl[] = "/tmp/spidev_port_test.XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/spidev1.0";
        listen_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        strcpy(a.sun_path, path.c_str());
        EXPECT_EQ(0, bind(listen_fd, (struct sockaddr *)&a, sizeof a));
        EXPECT_EQ(0, listen(listen_fd, 1));
    }
    ~FakePeer()
    {
        close(listen_fd);
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    // Serves n requests on one connection; received bytes are the transmit bytes plus 1.
    std::thread serve(int n)
    {
        return std::thread([this, n] {
            int c = accept(listen_fd, nullptr, nullptr);
            for (int i = 0; i < n; i++) {
                spidev_wire_req_t req;
                if (spidev_wire_read(c, &req, sizeof req) < 0)
                    break;
                std::vector<unsigned char> raw((unsigned char *)&req, (unsigned char *)&req + sizeof req);
                std::vector<unsigned char> tx(req.len);
                if (req.len)
                    spidev_wire_read(c, tx.data(), tx.size());
                raw.insert(raw.end(), tx.begin(), tx.end());
                seen.push_back(raw);
                bool rx = (req.flags & SPIDEV_WIRE_WANT_RX) && !answer_error;
                spidev_wire_reply_t rep = {answer_error, rx ? req.len : 0u};
                spidev_wire_write(c, &rep, sizeof rep);
                for (unsigned char &b : tx)
                    b++;
                if (rx)
                    spidev_wire_write(c, tx.data(), tx.size());
            }
            close(c);
        });
    }
};

TEST(SpidevPort, SetupAndTransferBytesOnTheWire)
{
    FakePeer peer;
    std::thread t = peer.serve(3);
    int fd = spidev_open(peer.path.c_str());
    ASSERT_GE(fd, 0);
    uint8_t mode = 0;
    uint32_t speed = 10000000;
    EXPECT_EQ(0, spidev_ioctl(fd, SPI_IOC_WR_MODE, &mode));
    EXPECT_EQ(0, spidev_ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed));
    unsigned char tx[3] = {0xE0, 0x00, 0x7F}, rx[3] = {};
    struct spi_ioc_transfer x = {};
    x.tx_buf = (uintptr_t)tx;
    x.rx_buf = (uintptr_t)rx;
    x.len = 3;
    x.speed_hz = 1000000;
    EXPECT_EQ(3, spidev_ioctl(fd, SPI_IOC_MESSAGE(1), &x));
    spidev_close(fd);
    t.join();

    const std::vector<std::vector<unsigned char>> want = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {3, 0, 0, 0, 0x80, 0x96, 0x98, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {4, 0, 0, 0, 0x40, 0x42, 0x0F, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0xE0, 0x00, 0x7F},
    };
    EXPECT_EQ(want, peer.seen);
    EXPECT_EQ(0xE1, rx[0]);
    EXPECT_EQ(0x01, rx[1]);
    EXPECT_EQ(0x80, rx[2]);
}

TEST(SpidevPort, TransmitOnlyAndPeerErrors)
{
    FakePeer peer;
    peer.answer_error = EIO;
    std::thread t = peer.serve(1);
    int fd = spidev_open(peer.path.c_str());
    ASSERT_GE(fd, 0);
    unsigned char tx[2] = {0x79, 0x00};
    struct spi_ioc_transfer x = {};
    x.tx_buf = (uintptr_t)tx;
    x.len = 2;
    errno = 0;
    EXPECT_EQ(-1, spidev_ioctl(fd, SPI_IOC_MESSAGE(1), &x));
    EXPECT_EQ(EIO, errno);
    spidev_close(fd);
    t.join();
    ASSERT_EQ(1u, peer.seen.size());
    EXPECT_EQ(0, peer.seen[0][12]); // no receive wanted
}

TEST(SpidevPort, PlainFileAndMissingPeer)
{
    char tmpl[] = "/tmp/spidev_port_file.XXXXXX";
    int tmp = mkstemp(tmpl);
    ASSERT_GE(tmp, 0);
    close(tmp);
    int fd = spidev_open(tmpl);
    ASSERT_GE(fd, 0);
    uint8_t mode = 0;
    EXPECT_EQ(-1, spidev_ioctl(fd, SPI_IOC_WR_MODE, &mode));
    EXPECT_EQ(ENOTTY, errno);
    spidev_close(fd);
    unlink(tmpl);

    std::string path;
    {
        FakePeer gone;
        path = gone.path;
        close(gone.listen_fd);
        gone.listen_fd = -1;
        EXPECT_EQ(-1, spidev_open(path.c_str()));
        EXPECT_EQ(ENXIO, errno);
    }
}
