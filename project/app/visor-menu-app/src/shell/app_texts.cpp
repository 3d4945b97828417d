// The menu's texts after a language change (the language page calls this before it
// closes).
#include "app_texts.h"

#include "app_hooks.h"
#include "fonts.h"
#include "styles.h"
#include "tab_bar.h"
#include "ui_scale.h"

void app_rebuild_texts()
{
    fonts_select(ui_scale_get().font_tier);
    styles_build();
    tab_bar_texts_refresh();
    app_hooks()->menu_refresh();
    lv_obj_invalidate(lv_scr_act());
}
