// Serial line set-up: the raw mode clears every translation and flow control and keeps
// the caller's speed and timing; the exact rate names the ioctl that failed.
#include "serial_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

TEST(SerialLine, RawClearsTranslationsAndKeepsSpeedAndTiming)
{
    struct termios t;
    memset(&t, 0xFF, sizeof t);
    t.c_cflag = (tcflag_t)(B115200 | CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cc[VMIN] = 3;
    t.c_cc[VTIME] = 7;
    serial_line_raw(&t);
    struct {
        tcflag_t flags;
        tcflag_t cleared;
    } cases[] = {
        {t.c_iflag, IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY},
        {t.c_oflag, OPOST},
        {t.c_cflag, PARENB | CSTOPB | CRTSCTS},
        {t.c_lflag, ISIG | ICANON | ECHO | ECHOE | ECHONL | IEXTEN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.flags & c.cleared, 0u) << c.cleared;
    EXPECT_EQ(t.c_iflag & INPCK, (tcflag_t)INPCK); // the caller's to clear
    EXPECT_EQ(t.c_cflag & CSIZE, (tcflag_t)CS8);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | HUPCL), (tcflag_t)(CREAD | CLOCAL | HUPCL));
    EXPECT_EQ(cfgetospeed(&t), (speed_t)B115200);
    EXPECT_EQ(t.c_cc[VMIN], 3);
    EXPECT_EQ(t.c_cc[VTIME], 7);
}

TEST(SerialLine, SpeedOnANonTerminalFailsAtTheFirstIoctl)
{
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const char *step = "";
    errno = 0;
    EXPECT_EQ(serial_line_speed_set(fd, 420000, &step), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_STREQ(step, "TCGETS2");
    close(fd);
}
