// The object tree: recursive deletion with DELETE events, deletion inside callbacks,
// child order, re-parenting, screens and the guard against deleted handles.
#include "lv_fixture.h"

using TreeTest = LvTest;

static std::vector<lv_obj_t *> deleted;
static void on_delete(lv_event_t *e) { deleted.push_back(lv_event_get_target(e)); }

TEST_F(TreeTest, DeleteRemovesChildrenParentFirstAndFreesThem)
{
    deleted.clear();
    size_t base = lv_test_obj_count();
    lv_obj_t *a = lv_obj_create(lv_scr_act());
    lv_obj_t *b = lv_obj_create(a);
    lv_obj_t *c = lv_obj_create(b);
    for(lv_obj_t *o : {a, b, c}) lv_obj_add_event_cb(o, on_delete, LV_EVENT_DELETE, NULL);
    EXPECT_EQ(lv_test_obj_count(), base + 3);
    lv_obj_del(a);
    EXPECT_EQ(deleted, (std::vector<lv_obj_t *>{a, b, c}));
    EXPECT_EQ(lv_test_obj_count(), base);
    EXPECT_EQ(lv_obj_get_child_cnt(lv_scr_act()), 0u);
    EXPECT_FALSE(lv_obj_is_valid(b));
}

static void delete_target_cb(lv_event_t *e) { lv_obj_del(lv_event_get_target(e)); }
static int second_cb_runs;
static void second_cb(lv_event_t *e)
{
    (void)e;
    second_cb_runs++;
}

TEST_F(TreeTest, ObjectDeletedInsideItsOwnEventStopsTheEvent)
{
    second_cb_runs = 0;
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_add_event_cb(o, delete_target_cb, LV_EVENT_CLICKED, NULL);
    lv_obj_add_event_cb(o, second_cb, LV_EVENT_CLICKED, NULL);
    EXPECT_EQ(lv_event_send(o, LV_EVENT_CLICKED, NULL), LV_RES_INV);
    EXPECT_EQ(second_cb_runs, 0);
    EXPECT_FALSE(lv_obj_is_valid(o));
}

static void clean_parent_cb(lv_event_t *e) { lv_obj_clean((lv_obj_t *)lv_event_get_user_data(e)); }

TEST_F(TreeTest, KeyHandlerOnScreenMayCleanThePage)
{
    lv_obj_t *scr = lv_scr_act();
    lv_obj_t *page = lv_obj_create(scr);
    for(int i = 0; i < 5; i++) lv_obj_create(page);
    lv_obj_add_event_cb(scr, clean_parent_cb, LV_EVENT_KEY, page);
    uint32_t key = LV_KEY_ESC;
    EXPECT_EQ(lv_event_send(scr, LV_EVENT_KEY, &key), LV_RES_OK);
    EXPECT_EQ(lv_obj_get_child_cnt(page), 0u);
}

TEST_F(TreeTest, ChildOrderAndReparenting)
{
    lv_obj_t *p = lv_obj_create(lv_scr_act());
    lv_obj_t *q = lv_obj_create(lv_scr_act());
    lv_obj_t *c[3];
    for(auto &x : c) x = lv_obj_create(p);
    lv_obj_move_background(c[2]);
    EXPECT_EQ(lv_obj_get_child(p, 0), c[2]);
    EXPECT_EQ(lv_obj_get_index(c[0]), 1u);
    lv_obj_move_foreground(c[2]);
    EXPECT_EQ(lv_obj_get_child(p, -1), c[2]);
    lv_obj_move_to_index(c[0], -1);
    EXPECT_EQ(lv_obj_get_child(p, 2), c[0]);
    lv_obj_set_parent(c[1], q);
    EXPECT_EQ(lv_obj_get_parent(c[1]), q);
    EXPECT_EQ(lv_obj_get_child_cnt(p), 2u);
    EXPECT_EQ(lv_obj_get_child(p, 5), nullptr);
}

TEST_F(TreeTest, ScreensLoadAndTopLayerIsTransparent)
{
    lv_obj_t *first = lv_scr_act();
    lv_obj_t *s2 = lv_obj_create(NULL);
    lv_scr_load(s2);
    EXPECT_EQ(lv_scr_act(), s2);
    EXPECT_EQ(lv_obj_get_screen(lv_obj_create(s2)), s2);
    EXPECT_EQ(lv_obj_get_style_bg_opa(lv_layer_top(), 0), LV_OPA_TRANSP);
    EXPECT_FALSE(lv_obj_has_flag(lv_layer_top(), LV_OBJ_FLAG_CLICKABLE));
    lv_obj_del(first);
    EXPECT_EQ(lv_scr_act(), s2);
}

TEST_F(TreeTest, FlagsAndStates)
{
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    EXPECT_TRUE(lv_obj_has_flag(o, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE));
    lv_obj_clear_flag(o, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(o, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING);
    EXPECT_FALSE(lv_obj_has_flag(o, LV_OBJ_FLAG_SCROLLABLE));
    EXPECT_TRUE(lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING));
    EXPECT_TRUE(lv_obj_has_flag_any(o, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_CHECKABLE));
    lv_obj_add_state(o, LV_STATE_DISABLED);
    EXPECT_TRUE(lv_obj_has_state(o, LV_STATE_DISABLED));
    lv_obj_clear_state(o, LV_STATE_DISABLED);
    EXPECT_EQ(lv_obj_get_state(o), LV_STATE_DEFAULT);
    int data;
    lv_obj_set_user_data(o, &data);
    EXPECT_EQ(lv_obj_get_user_data(o), &data);
}

TEST_F(TreeTest, DeleteAsyncHappensAtTheNextHandlerPass)
{
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_del_async(o);
    EXPECT_TRUE(lv_obj_is_valid(o));
    lv_test_run(5);
    EXPECT_FALSE(lv_obj_is_valid(o));
}

TEST_F(TreeTest, UseOfDeletedObjectStopsTheProgram)
{
    lv_obj_t *o = lv_obj_create(lv_scr_act());
    lv_obj_del(o);
    EXPECT_DEATH(lv_obj_set_width(o, 10), "invalid or deleted object handle");
}

TEST_F(TreeTest, TreeDumpShowsTypesTextsFlagsCoordinatesAndStyles)
{
    lv_obj_t *card = lv_obj_create(lv_scr_act());
    lv_obj_set_pos(card, 10, 20);
    lv_obj_set_size(card, 300, 100);
    lv_obj_t *l = lv_label_create(card);
    lv_label_set_text(l, "Say \"hi\"");
    lv_obj_add_flag(l, LV_OBJ_FLAG_HIDDEN);
    lv_obj_t *img = lv_img_create(card);
    lv_img_set_src(img, "P:/oem/usr/share/missing.png");
    lv_obj_update_layout(card);
    std::string j = lv_test_dump_tree(card);
    for(const char *part : {"{\"type\":\"obj\"", "\"x\":10,\"y\":20,\"w\":300,\"h\":100", "\"radius\":10",
                            "\"pad\":[20,20,20,20]", "\"border_width\":2", "\"type\":\"label\"",
                            "\"text\":\"Say \\\"hi\\\"\"", "\"flags\":[\"hidden\"]", "\"type\":\"img\"",
                            "\"src\":\"P:/oem/usr/share/missing.png\"", "\"w\":0,\"h\":0", "\"text_font\":\"montserrat_14\""})
        EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
    EXPECT_EQ(lv_test_find_by_text(lv_scr_act(), "Say \"hi\""), l);
    EXPECT_EQ(lv_test_find_by_text(lv_scr_act(), "nothing"), nullptr);
    std::string all = lv_test_dump_tree();
    EXPECT_EQ(all.rfind("{\"screen\":{\"type\":\"obj\"", 0), 0u);
    EXPECT_NE(all.find("\"top_layer\":{"), std::string::npos);
}
