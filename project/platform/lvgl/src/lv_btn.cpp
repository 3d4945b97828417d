// The button: a content-sized, focusable container (usually holding a label).
#include "lv_internal.h"

static void btn_constructor(const lv_obj_class_t *, lv_obj_t *obj)
{
    obj->flags &= ~LV_OBJ_FLAG_SCROLLABLE;
    obj->flags |= LV_OBJ_FLAG_SCROLL_ON_FOCUS;
}

const lv_obj_class_t lv_btn_class = {&lv_obj_class, "btn", btn_constructor, NULL, NULL,
                                     LV_SIZE_CONTENT, LV_SIZE_CONTENT, 1};

lv_obj_t *lv_btn_create(lv_obj_t *parent)
{
    return _lv_obj_create_of(&lv_btn_class, parent);
}
