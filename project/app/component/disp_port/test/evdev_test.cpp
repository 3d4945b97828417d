// The evdev reader on a FIFO: the key map, one key per poll, auto-repeat, unmapped
// keys, touch clamping and rotation, and the overlay's older form.
#include "disp_port.h"
#include "port_test_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
struct ev {
    int type, code, value;
};

class Evdev : public ::testing::Test {
  protected:
    std::string dir, path;
    evdev_state_t *st = nullptr;
    int wfd = -1;

    void SetUp() override
    {
        char tmpl[] = "/tmp/evdev_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/event0";
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        st = evdev_open(path.c_str());
        ASSERT_NE(st, nullptr);
        wfd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(wfd, 0);
        lv_init();
        tiny_display_register(800, 480);
    }
    void TearDown() override
    {
        lv_deinit();
        lv_port_set_osd_form(false);
        evdev_set_rotation(0);
        close(wfd);
        close(st->fd);
        free(st);
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    void put(const std::vector<ev> &events)
    {
        for (const ev &e : events) {
            struct input_event in = {};
            in.type = (unsigned short)e.type;
            in.code = (unsigned short)e.code;
            in.value = e.value;
            ASSERT_EQ(write(wfd, &in, sizeof in), (ssize_t)sizeof in);
        }
    }
    lv_indev_data_t poll(lv_indev_type_t type)
    {
        lv_indev_drv_t drv;
        lv_indev_drv_init(&drv);
        drv.type = type;
        lv_indev_data_t data{};
        evdev_read(st, &drv, &data);
        return data;
    }
};
}

TEST(EvdevMap, KeyTableOfBothForms)
{
    struct {
        int code;
        uint32_t menu, osd;
    } cases[] = {
        {KEY_ESC, LV_KEY_ESC, LV_KEY_ESC},          {KEY_BACKSPACE, LV_KEY_BACKSPACE, LV_KEY_BACKSPACE},
        {KEY_TAB, LV_KEY_NEXT, LV_KEY_NEXT},        {KEY_VOLUMEUP, LV_KEY_NEXT, LV_KEY_NEXT},
        {KEY_NEXT, LV_KEY_NEXT, 0},                 {KEY_ENTER, LV_KEY_ENTER, LV_KEY_ENTER},
        {KEY_VOLUMEDOWN, LV_KEY_ENTER, LV_KEY_ENTER}, {KEY_MENU, LV_KEY_ENTER, LV_KEY_ENTER},
        {KEY_UP, LV_KEY_UP, LV_KEY_UP},             {KEY_LEFT, LV_KEY_UP, LV_KEY_UP},
        {KEY_RIGHT, LV_KEY_DOWN, LV_KEY_DOWN},      {KEY_DOWN, LV_KEY_DOWN, LV_KEY_DOWN},
        {KEY_PREVIOUS, LV_KEY_PREV, 0},             {KEY_A, 0, 0},
        {KEY_POWER, 0, 0},
    };
    for (const auto &c : cases) {
        lv_port_set_osd_form(false);
        EXPECT_EQ(evdev_map_key(c.code), c.menu) << c.code;
        lv_port_set_osd_form(true);
        EXPECT_EQ(evdev_map_key(c.code), c.osd) << c.code;
    }
    lv_port_set_osd_form(false);
    EXPECT_EQ(evdev_map(5, 0, 10, 0, 100), 50);
    EXPECT_EQ(evdev_map(5, 3, 3, 7, 100), 7);
}

TEST_F(Evdev, OneKeyPerPollAutoRepeatKeepsPressedUnmappedReleases)
{
    put({{EV_KEY, KEY_ENTER, 1}, {EV_SYN, 0, 0}, {EV_KEY, KEY_ENTER, 2}, {EV_KEY, KEY_ENTER, 0},
         {EV_KEY, KEY_UP, 1}, {EV_KEY, KEY_A, 1}});
    struct {
        uint32_t key;
        lv_indev_state_t state;
    } want[] = {
        {LV_KEY_ENTER, LV_INDEV_STATE_PRESSED},  // press
        {LV_KEY_ENTER, LV_INDEV_STATE_PRESSED},  // SYN, then the auto-repeat keeps it
        {LV_KEY_ENTER, LV_INDEV_STATE_RELEASED}, // release
        {LV_KEY_UP, LV_INDEV_STATE_PRESSED},
        {0, LV_INDEV_STATE_RELEASED},            // unmapped code
        {0, LV_INDEV_STATE_RELEASED},            // queue empty: the device's last key
    };
    for (const auto &w : want) {
        lv_indev_data_t d = poll(LV_INDEV_TYPE_KEYPAD);
        EXPECT_EQ(d.key, w.key);
        EXPECT_EQ(d.state, w.state);
    }
}

TEST_F(Evdev, OsdFormReleasesOnAutoRepeat)
{
    lv_port_set_osd_form(true);
    put({{EV_KEY, KEY_ENTER, 1}, {EV_KEY, KEY_ENTER, 2}, {EV_KEY, KEY_NEXT, 1}});
    EXPECT_EQ(poll(LV_INDEV_TYPE_KEYPAD).state, LV_INDEV_STATE_PRESSED);
    lv_indev_data_t d = poll(LV_INDEV_TYPE_KEYPAD);
    EXPECT_EQ(d.key, (uint32_t)LV_KEY_ENTER);
    EXPECT_EQ(d.state, LV_INDEV_STATE_RELEASED);
    EXPECT_EQ(poll(LV_INDEV_TYPE_KEYPAD).key, 0u); // KEY_NEXT is not in its map
}

TEST_F(Evdev, TouchIsClampedAndRotated)
{
    struct {
        int rotation;
        bool osd;
        std::vector<ev> events;
        lv_coord_t x, y;
        lv_indev_state_t state;
    } cases[] = {
        {0, false, {{EV_ABS, ABS_MT_TRACKING_ID, 0}, {EV_ABS, ABS_MT_POSITION_X, 100}, {EV_ABS, ABS_MT_POSITION_Y, 50}},
         100, 50, LV_INDEV_STATE_PRESSED},
        {0, false, {{EV_ABS, ABS_X, 5000}, {EV_ABS, ABS_Y, -7}}, 799, 0, LV_INDEV_STATE_PRESSED},
        {0, false, {{EV_ABS, ABS_MT_TRACKING_ID, -1}}, 799, 0, LV_INDEV_STATE_RELEASED},
        {0, false, {{EV_ABS, ABS_MT_TRACKING_ID, 5}}, 799, 0, LV_INDEV_STATE_RELEASED}, // other ids ignored
        // Rotation 1: x clamped to ver_res - 1 = 479, y to hor_res - 1, then (y, 479 - x).
        {1, false, {{EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 50}}, 50, 379, LV_INDEV_STATE_RELEASED},
        {1, false, {{EV_ABS, ABS_X, 900}, {EV_ABS, ABS_Y, 900}}, 799, 0, LV_INDEV_STATE_RELEASED},
        {1, true, {{EV_ABS, ABS_X, 100}, {EV_ABS, ABS_Y, 50}}, 100, 50, LV_INDEV_STATE_RELEASED},
        // Relative moves add up; touch buttons: 1 presses, other values ignored (menu form).
        {0, false, {{EV_ABS, ABS_X, 10}, {EV_ABS, ABS_Y, 10}, {EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3},
                    {EV_KEY, BTN_TOUCH, 1}, {EV_KEY, BTN_TOUCH, 2}}, 15, 7, LV_INDEV_STATE_PRESSED},
        {0, false, {{EV_KEY, BTN_MOUSE, 0}}, 15, 7, LV_INDEV_STATE_RELEASED},
        {0, true, {{EV_KEY, BTN_TOUCH, 2}}, 15, 7, LV_INDEV_STATE_PRESSED},
    };
    for (const auto &c : cases) {
        evdev_set_rotation(c.rotation);
        lv_port_set_osd_form(c.osd);
        put(c.events);
        lv_indev_data_t d = poll(LV_INDEV_TYPE_POINTER);
        EXPECT_EQ(d.point.x, c.x) << "rotation " << c.rotation << " first code " << c.events[0].code;
        EXPECT_EQ(d.point.y, c.y) << "rotation " << c.rotation << " first code " << c.events[0].code;
        EXPECT_EQ(d.state, c.state) << "rotation " << c.rotation << " first code " << c.events[0].code;
    }
}

TEST_F(Evdev, KeysOnAPointerAreNotKeys)
{
    put({{EV_KEY, KEY_ENTER, 1}, {EV_ABS, ABS_X, 3}});
    lv_indev_data_t d = poll(LV_INDEV_TYPE_POINTER);
    EXPECT_EQ(d.point.x, 3); // the key did not end the read
    EXPECT_EQ(d.state, LV_INDEV_STATE_RELEASED);
}
