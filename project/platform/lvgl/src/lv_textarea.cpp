// The text area: a themed box holding a wrapping label with the text; set, add and get
// the text as a whole.
#include <string>

#include "lv_internal.h"

struct textarea_t {
    lv_obj_t *label;
    uint32_t max_length; // letters; 0: no limit
    bool one_line;
};

static void ta_constructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    textarea_t *t = new textarea_t();
    obj->ext = t;
    t->label = lv_label_create(obj);
    lv_label_set_text(t->label, "");
    lv_obj_set_width(t->label, LV_PCT(100));
    obj->flags |= LV_OBJ_FLAG_SCROLL_ON_FOCUS;
}

static void ta_destructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    delete (textarea_t *)obj->ext;
    obj->ext = NULL;
}

const lv_obj_class_t lv_textarea_class = {&lv_obj_class, "textarea", ta_constructor, ta_destructor, NULL,
                                          LV_DPI_DEF * 2, LV_DPI_DEF, 1};

lv_obj_t *lv_textarea_create(lv_obj_t *parent)
{
    return _lv_obj_create_of(&lv_textarea_class, parent);
}

static textarea_t *ext(const lv_obj_t *obj)
{
    LV_ASSERT_OBJ(obj);
    LV_ASSERT_MSG(lv_obj_has_class(obj, &lv_textarea_class), "not a text area");
    return (textarea_t *)obj->ext;
}

// Cuts txt to what the maximum length still allows after `have` letters.
static std::string limited(const textarea_t *t, const char *txt, uint32_t have)
{
    if(t->max_length == 0) return txt;
    if(have >= t->max_length) return "";
    uint32_t room = t->max_length - have;
    return std::string(txt, _lv_txt_byte_of_letter(txt, room));
}

void lv_textarea_set_text(lv_obj_t *obj, const char *txt)
{
    textarea_t *t = ext(obj);
    lv_label_set_text(t->label, limited(t, txt ? txt : "", 0).c_str());
}

void lv_textarea_add_text(lv_obj_t *obj, const char *txt)
{
    textarea_t *t = ext(obj);
    if(!txt) return;
    std::string cur = lv_label_get_text(t->label);
    cur += limited(t, txt, _lv_txt_letter_count(cur.c_str()));
    lv_label_set_text(t->label, cur.c_str());
}

void lv_textarea_add_char(lv_obj_t *obj, uint32_t c)
{
    char buf[5] = {0};
    if(c < 0x80) buf[0] = (char)c;
    else if(c < 0x800) {
        buf[0] = (char)(0xC0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3F));
    }
    else if(c < 0x10000) {
        buf[0] = (char)(0xE0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (char)(0x80 | (c & 0x3F));
    }
    else {
        buf[0] = (char)(0xF0 | (c >> 18));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (char)(0x80 | (c & 0x3F));
    }
    lv_textarea_add_text(obj, buf);
}

const char *lv_textarea_get_text(const lv_obj_t *obj) { return lv_label_get_text(ext(obj)->label); }

void lv_textarea_set_placeholder_text(lv_obj_t *obj, const char *txt)
{
    (void)txt;
    ext(obj);
}

void lv_textarea_set_one_line(lv_obj_t *obj, bool en)
{
    textarea_t *t = ext(obj);
    t->one_line = en;
    lv_label_set_long_mode(t->label, en ? LV_LABEL_LONG_CLIP : LV_LABEL_LONG_WRAP);
    lv_obj_set_width(t->label, en ? LV_SIZE_CONTENT : LV_PCT(100));
}

void lv_textarea_set_max_length(lv_obj_t *obj, uint32_t num) { ext(obj)->max_length = num; }

lv_obj_t *lv_textarea_get_label(const lv_obj_t *obj) { return ext(obj)->label; }
