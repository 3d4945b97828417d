// Framebuffer and input-device port on the simulated board: screen information and
// blanking of /dev/fb0, and the names of FIFO input nodes.
#include "fbdev_port.h"
#include "testkit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(FbdevPort, ScreenInformationAndBlankComeFromTheBoard)
{
    int fd = open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    fb_var_screeninfo v{};
    fb_fix_screeninfo f{};
    ASSERT_EQ(fbdev_ioctl(fd, FBIOGET_VSCREENINFO, &v), 0);
    ASSERT_EQ(fbdev_ioctl(fd, FBIOGET_FSCREENINFO, &f), 0);
    EXPECT_EQ(v.xres, 800u);
    EXPECT_EQ(v.yres, 80u);
    EXPECT_EQ(v.bits_per_pixel, 8u);
    EXPECT_EQ(f.line_length, 800u);
    ASSERT_EQ(fbdev_ioctl(fd, FBIOBLANK, (void *)FB_BLANK_NORMAL), 0);
    EXPECT_EQ(tk_read_file("/sys/class/graphics/fb0/blank"), "1\n");
    EXPECT_EQ(fbdev_ioctl(fd, FBIOPAN_DISPLAY, &v), -1);
    close(fd);
}

TEST(FbdevPort, FifoInputNodesAreNamedFromSysfs)
{
    ASSERT_EQ(mkfifo("/dev/input/event3", 0666), 0);
    ASSERT_EQ(tk_sh("mkdir -p /sys/class/input/event3/device && echo adc-keys > "
                    "/sys/class/input/event3/device/name"),
              0);
    int fd = open("/dev/input/event3", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char name[256] = "Unknown";
    EXPECT_EQ(evdev_ioctl(fd, EVIOCGNAME(sizeof name), name), 9);
    EXPECT_STREQ(name, "adc-keys");
    char shortname[4];
    EXPECT_EQ(evdev_ioctl(fd, EVIOCGNAME(sizeof shortname), shortname), 4);
    EXPECT_STREQ(shortname, "adc");
    close(fd);
    ASSERT_EQ(mkfifo("/dev/input/event4", 0666), 0); // no name in sysfs
    fd = open("/dev/input/event4", O_RDWR | O_NONBLOCK);
    EXPECT_EQ(evdev_ioctl(fd, EVIOCGNAME(sizeof name), name), -1);
    close(fd);
}
