// Keypad processing through a group, driven by a scripted key driver read every 30 ms:
// KEY, PRESSED, CANCEL, long press and repeat, release and clicks, focus moves.
#include <string>

#include "lv_fixture.h"

struct key_step_t {
    uint32_t at; // tick from which this key state holds
    uint32_t key;
    bool pressed;
};

static struct {
    std::vector<key_step_t> script;
    std::vector<std::string> log;
} kp;

static void scripted_read(lv_indev_drv_t *drv, lv_indev_data_t *data)
{
    (void)drv;
    uint32_t now = lv_tick_get();
    for(const key_step_t &s : kp.script) {
        if(s.at > now) break;
        data->key = s.key;
        data->state = s.pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
    }
}

static void log_event(lv_event_t *e)
{
    const char *name = (const char *)lv_event_get_user_data(e);
    std::string s = name;
    if(lv_event_get_code(e) == LV_EVENT_KEY) s += " " + std::to_string(lv_event_get_key(e));
    s += "@" + std::to_string(lv_tick_get());
    kp.log.push_back(s);
}

class KeypadTest : public LvTest {
protected:
    lv_indev_drv_t drv;
    lv_indev_t *indev = nullptr;
    lv_group_t *group = nullptr;
    lv_obj_t *scr = nullptr, *other = nullptr;

    void SetUp() override
    {
        LvTest::SetUp();
        kp = {};
        lv_indev_drv_init(&drv);
        drv.type = LV_INDEV_TYPE_KEYPAD;
        drv.read_cb = scripted_read;
        indev = lv_indev_drv_register(&drv);
        scr = lv_scr_act();
        other = lv_obj_create(scr);
        group = lv_group_create();
        lv_group_add_obj(group, scr);
        lv_group_add_obj(group, other);
        lv_indev_set_group(indev, group);
        static const struct {
            lv_event_code_t code;
            const char *name;
        } codes[] = {{LV_EVENT_KEY, "KEY"},
                     {LV_EVENT_PRESSED, "PRESSED"},
                     {LV_EVENT_RELEASED, "RELEASED"},
                     {LV_EVENT_SHORT_CLICKED, "SHORT_CLICKED"},
                     {LV_EVENT_CLICKED, "CLICKED"},
                     {LV_EVENT_LONG_PRESSED, "LONG_PRESSED"},
                     {LV_EVENT_LONG_PRESSED_REPEAT, "REPEAT"},
                     {LV_EVENT_CANCEL, "CANCEL"},
                     {LV_EVENT_FOCUSED, "FOCUSED"},
                     {LV_EVENT_DEFOCUSED, "DEFOCUSED"}};
        for(lv_obj_t *o : {scr, other})
            for(auto &c : codes) lv_obj_add_event_cb(o, log_event, c.code, (void *)c.name);
    }
};

TEST_F(KeypadTest, FirstObjectAddedIsFocusedWithoutKeyState)
{
    EXPECT_EQ(lv_group_get_focused(group), scr);
    EXPECT_TRUE(lv_obj_has_state(scr, LV_STATE_FOCUSED));
    EXPECT_FALSE(lv_obj_has_state(scr, LV_STATE_FOCUS_KEY)); // no keypad was bound when it was focused
}

TEST_F(KeypadTest, EventSequencesByKeyAndHoldTime)
{
    struct {
        const char *name;
        std::vector<key_step_t> script;
        uint32_t run_ms;
        std::vector<std::string> expect;
    } cases[] = {
        {"short enter",
         {{0, LV_KEY_ENTER, true}, {100, LV_KEY_ENTER, false}},
         200,
         {"KEY 10@30", "PRESSED@30", "RELEASED@120", "SHORT_CLICKED@120", "CLICKED@120"}},
        {"long enter",
         {{0, LV_KEY_ENTER, true}, {700, LV_KEY_ENTER, false}},
         800,
         {"KEY 10@30", "PRESSED@30", "LONG_PRESSED@450", "REPEAT@570", "REPEAT@690", "RELEASED@720", "CLICKED@720"}},
        {"esc",
         {{0, LV_KEY_ESC, true}, {40, LV_KEY_ESC, false}},
         100,
         {"KEY 27@30", "CANCEL@30"}},
        {"held arrow repeats its key",
         {{0, LV_KEY_DOWN, true}, {650, LV_KEY_DOWN, false}},
         700,
         {"KEY 18@30", "KEY 18@480", "KEY 18@600"}},
        {"next moves the focus only",
         {{0, LV_KEY_NEXT, true}, {40, LV_KEY_NEXT, false}},
         100,
         {"DEFOCUSED@30", "FOCUSED@30"}},
    };
    for(auto &c : cases) {
        lv_fixture_stop();
        SetUp();
        kp.script = c.script;
        lv_test_run(c.run_ms);
        EXPECT_EQ(kp.log, c.expect) << c.name;
    }
}

TEST_F(KeypadTest, KeyFocusStateAndDisabledObjects)
{
    kp.script = {{0, LV_KEY_NEXT, true}, {40, LV_KEY_NEXT, false}};
    lv_test_run(100);
    EXPECT_EQ(lv_group_get_focused(group), other);
    EXPECT_TRUE(lv_obj_has_state(other, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY));
    EXPECT_FALSE(lv_obj_has_state(scr, LV_STATE_FOCUSED));
    // A disabled focused object gets no key events.
    lv_obj_add_state(other, LV_STATE_DISABLED);
    kp.log.clear();
    kp.script = {{0, LV_KEY_ENTER, false}, {lv_tick_get(), LV_KEY_ENTER, true}, {lv_tick_get() + 50, LV_KEY_ENTER, false}};
    lv_test_run(120);
    EXPECT_TRUE(kp.log.empty());
}

static void delete_on_key(lv_event_t *e) { lv_obj_del(lv_event_get_target(e)); }

TEST_F(KeypadTest, DeletingTheFocusedObjectOnKeyIsSafe)
{
    lv_group_focus_obj(other);
    lv_obj_add_event_cb(other, delete_on_key, LV_EVENT_KEY, NULL);
    kp.script = {{0, LV_KEY_ENTER, true}, {100, LV_KEY_ENTER, false}};
    lv_test_run(200);
    EXPECT_FALSE(lv_obj_is_valid(other));
    EXPECT_EQ(lv_group_get_obj_count(group), 1u);
}

static struct {
    lv_point_t at;
    bool pressed;
} touch;

static void touch_read(lv_indev_drv_t *drv, lv_indev_data_t *data)
{
    (void)drv;
    data->point = touch.at;
    data->state = touch.pressed ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

TEST(PointerTest, PressAndReleaseClickTheTopmostClickableObject)
{
    lv_fixture_start(800, 480, 64);
    kp = {};
    static lv_indev_drv_t drv;
    lv_indev_drv_init(&drv);
    drv.type = LV_INDEV_TYPE_POINTER;
    drv.read_cb = touch_read;
    lv_indev_drv_register(&drv);
    lv_obj_t *btn = lv_btn_create(lv_scr_act());
    lv_obj_set_pos(btn, 100, 100);
    lv_obj_set_size(btn, 200, 80);
    lv_obj_t *label = lv_label_create(btn); // not clickable: the button gets the press
    lv_label_set_text(label, "Run Test");
    lv_obj_center(label);
    for(lv_event_code_t c : {LV_EVENT_PRESSED, LV_EVENT_RELEASED, LV_EVENT_SHORT_CLICKED, LV_EVENT_CLICKED})
        lv_obj_add_event_cb(btn, log_event, c,
                            (void *)(c == LV_EVENT_PRESSED    ? "PRESSED"
                                     : c == LV_EVENT_RELEASED ? "RELEASED"
                                     : c == LV_EVENT_CLICKED  ? "CLICKED"
                                                              : "SHORT_CLICKED"));
    lv_obj_update_layout(btn);
    touch = {{200, 140}, true};
    lv_test_run(40);
    EXPECT_TRUE(lv_obj_has_state(btn, LV_STATE_PRESSED));
    touch.pressed = false;
    lv_test_run(40);
    EXPECT_EQ(kp.log, (std::vector<std::string>{"PRESSED@30", "RELEASED@60", "SHORT_CLICKED@60", "CLICKED@60"}));
    // A press outside it reaches no one, and a hidden button is skipped.
    kp.log.clear();
    touch = {{10, 10}, true};
    lv_test_run(40);
    touch.pressed = false;
    lv_test_run(40);
    lv_obj_add_flag(btn, LV_OBJ_FLAG_HIDDEN);
    touch = {{200, 140}, true};
    lv_test_run(40);
    touch.pressed = false;
    lv_test_run(40);
    EXPECT_TRUE(kp.log.empty());
    lv_fixture_stop();
}
