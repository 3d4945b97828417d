// The port's pure logic on the host: draw-buffer rows, the dispatch without a
// current back-end, and the stack of key groups over registered keypads.
#include "disp_port.h"
#include "port_test_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(DispPort, DrawRowsFollowTheScreenHeight)
{
    struct {
        int32_t height, rows;
    } cases[] = {{480, 64}, {511, 64}, {512, 64}, {600, 75}, {1080, 135}, {1920, 240}, {40, 40}, {64, 64}};
    for (const auto &c : cases)
        EXPECT_EQ(lv_port_draw_rows(c.height), c.rows) << c.height;
}

TEST(DispPort, CallsBeforeInitDoNothing)
{
    int32_t w = -5, h = -5, dpi = -5;
    disp_get_info(&w, &h, &dpi);
    EXPECT_EQ(w, -5);
    disp_exit();
    disp_flush(nullptr, nullptr, nullptr);
    ASSERT_NE(disp_program_backend(), nullptr);
    EXPECT_STREQ(disp_program_backend()->name, "RK_UI");
}

namespace {
std::string make_fifo(const std::string &dir, const char *name)
{
    std::string p = dir + "/" + name;
    EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
    return p;
}
}

TEST(DispPort, GroupStackBindsTheTopGroupToEveryKeypad)
{
    lv_init();
    testing::internal::CaptureStdout();
    EXPECT_EQ(lv_port_indev_get_keypad(), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[INDEV] WARNING: no keypad device registered!"),
              std::string::npos);
    EXPECT_EQ(lv_port_indev_group_create(), nullptr); // no devices: no group
    EXPECT_EQ(lv_port_indev_get_keypad_fd(), -1);

    char tmpl[] = "/tmp/disp_port_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string early = make_fifo(dir, "early");
    EXPECT_EQ(lv_port_indev_add(early.c_str(), LV_INDEV_TYPE_KEYPAD), nullptr); // no display yet
    tiny_display_register();
    std::string touch = make_fifo(dir, "event0"), keys = make_fifo(dir, "event1"), keys2 = make_fifo(dir, "event2");
    lv_port_indev_t *p = lv_port_indev_add(touch.c_str(), LV_INDEV_TYPE_POINTER);
    lv_port_indev_t *k = lv_port_indev_add(keys.c_str(), LV_INDEV_TYPE_KEYPAD);
    lv_port_indev_t *k2 = lv_port_indev_add(keys2.c_str(), LV_INDEV_TYPE_KEYPAD);
    ASSERT_TRUE(p && k && k2);
    EXPECT_EQ(lv_port_indev_add((dir + "/missing").c_str(), LV_INDEV_TYPE_KEYPAD), nullptr);
    EXPECT_EQ(lv_port_indev_get_keypad(), k->indev);
    EXPECT_EQ(lv_port_indev_get_keypad_fd(), k->evdev->fd);
    EXPECT_EQ(k->drv.user_data, k);

    lv_group_t *g1 = lv_port_indev_group_create();
    lv_group_t *g2 = lv_port_indev_group_create();
    lv_group_t *g3 = lv_port_indev_group_create();
    ASSERT_TRUE(g1 && g2 && g3);
    struct step {
        lv_group_t *del;
        lv_group_t *want; // default group and the keypads' group afterwards
    } steps[] = {{nullptr, g3}, {g2, g3}, {g3, g1}, {g1, nullptr}};
    for (const step &s : steps) {
        if (s.del)
            lv_port_indev_group_delete(s.del);
        EXPECT_EQ(lv_group_get_default(), s.want);
        EXPECT_EQ(k->indev->group, s.want);
        EXPECT_EQ(k2->indev->group, s.want);
        EXPECT_EQ(p->indev->group, nullptr); // pointers take no group
    }
    lv_group_t *g4 = lv_port_indev_group_create();
    EXPECT_EQ(k->indev->group, g4);
    lv_port_indev_group_delete(g4);
    lv_deinit();
    for (const std::string &f : {early, touch, keys, keys2})
        unlink(f.c_str());
    rmdir(dir.c_str());
}
