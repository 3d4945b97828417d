// Channel page: "Auto Select" and the nineteen channels of the video-link module, the
// ground unit's signal level per channel refreshed every 2000 ms, and the live channel
// taken from the overlay's shared memory when that record is fresh.
#include <cstdio>

#include "app_ui.h"
#include "devctl_client.h"
#include "lang.h"
#include "osd_shm.h"
#include "page_blocks.h"
#include "pages.h"
#include "settings.h"
#include "ui_scale.h"

#define CHANNEL_ROWS (DEVCTL_CHANNEL_COUNT + 1)
#define CHANNEL_REFRESH_MS 2000
#define CHANNEL_DIM_OPA 102
#define CHANNEL_ICON_X (-24)
#define CHANNEL_LEVEL_MAX 4
#define TXT_AUTO_SELECT 29
#define ICON_DIR "P:/oem/usr/share/visor-menu-app/"

static const char *const CHANNEL_NAMES[DEVCTL_CHANNEL_COUNT] = {
    "CH0（5.758GHz）",  "CH1（5.788GHz）",  "CH2（5.828GHz）",  "CH3（5.658GHz）",  "CH4（5.695GHz）",
    "CH5（5.732GHz）",  "CH6（5.769GHz）",  "CH7（5.806GHz）",  "CH8（5.843GHz）",  "CH9（5.880GHz）",
    "CH10（5.917GHz）", "CH11（5.620GHz）", "CH12（5.580GHz）", "CH13（5.540GHz）", "CH14（5.500GHz）",
    "CH15（5.460GHz）", "CH16（5.420GHz）", "CH17（5.380GHz）", "CH18（5.340GHz）",
};

static struct {
    int32_t current_channel;
    bool auto_select;
    int32_t selected_row;
    uint8_t ground_levels[DEVCTL_CHANNEL_COUNT];
    char signal_icon_paths[CHANNEL_LEVEL_MAX + 1][64];
    bool icon_paths_made;
    const vq_osd_shm_t *osd_map;
    lv_obj_t *panel;
    lv_obj_t *list;
    lv_obj_t *rows[CHANNEL_ROWS];
    gradient_label_t labels[CHANNEL_ROWS];
    lv_obj_t *switch_icon;
    lv_obj_t *signal_icons[DEVCTL_CHANNEL_COUNT];
    lv_timer_t *timer;
    scroll_hints_t hints;
} page_channel;

static void page_channel_read_levels()
{
    uint8_t ground[DEVCTL_CHANNEL_COUNT];
    if (devctl_get_signal_levels(nullptr, ground) != 0) {
        printf("[page_channel] failed to read signal levels\n");
        return;
    }
    for (int i = 0; i < DEVCTL_CHANNEL_COUNT; i++)
        page_channel.ground_levels[i] = ground[i];
}

static const char *page_channel_icon_path(int level)
{
    if (!page_channel.icon_paths_made) {
        for (int i = 0; i <= CHANNEL_LEVEL_MAX; i++)
            snprintf(page_channel.signal_icon_paths[i], sizeof page_channel.signal_icon_paths[i],
                     ICON_DIR "ic_signal_%d.png", i);
        page_channel.icon_paths_made = true;
    }
    return page_channel.signal_icon_paths[level];
}

static void page_channel_set_icons()
{
    for (int i = 0; i < DEVCTL_CHANNEL_COUNT; i++) {
        int level = page_channel.auto_select ? 0 : page_channel.ground_levels[i];
        if (level > CHANNEL_LEVEL_MAX)
            level = CHANNEL_LEVEL_MAX;
        if (page_channel.signal_icons[i])
            lv_img_set_src(page_channel.signal_icons[i], page_channel_icon_path(level));
    }
}

static void page_channel_set_dimming()
{
    lv_opa_t opa = page_channel.auto_select ? CHANNEL_DIM_OPA : LV_OPA_COVER;
    for (int row = 1; row < CHANNEL_ROWS; row++) {
        if (!page_channel.rows[row])
            continue;
        lv_obj_set_style_opa(page_channel.rows[row], opa, 0);
        page_channel.labels[row].opa = opa;
        lv_obj_invalidate(page_channel.labels[row].label);
    }
}

static void page_channel_set_switch()
{
    if (page_channel.switch_icon)
        lv_img_set_src(page_channel.switch_icon,
                       page_channel.auto_select ? ICON_DIR "ic_switch_on.png" : ICON_DIR "ic_switch_off.png");
}

static void page_channel_show_hints()
{
    scroll_hints_show(&page_channel.hints, page_channel.selected_row > 3, page_channel.selected_row < CHANNEL_ROWS - 1);
}

static void page_channel_timer_cb(lv_timer_t *)
{
    if (!page_channel.auto_select)
        page_channel_read_levels();
    page_channel_set_icons();
}

// The module's live channel from the overlay's record, kept in memory only.
static void page_channel_read_live()
{
    if (!page_channel.osd_map)
        page_channel.osd_map = vq_osd_shm_open_reader();
    vq_osd_shm_t rec;
    if (!page_channel.osd_map || vq_osd_shm_read(page_channel.osd_map, vq_osd_now_ms(), &rec) != 0) {
        printf("[page_channel] OSD shm unavailable/stale, using local cache\n");
        return;
    }
    page_channel.current_channel = rec.channel;
    settings_get_mutable()->channel = rec.channel;
}

static lv_obj_t *page_channel_icon(lv_obj_t *row, const char *src)
{
    lv_obj_t *img = lv_img_create(row);
    lv_img_set_src(img, src);
    lv_obj_align(img, LV_ALIGN_RIGHT_MID, ui_px(CHANNEL_ICON_X), 0);
    return img;
}

static lv_obj_t *page_channel_create(lv_obj_t *parent)
{
    const menu_settings_t *s = settings_get();
    page_channel.current_channel = s->channel;
    page_channel.auto_select = s->auto_channel;
    page_channel.selected_row = 0;

    uint8_t mode = 0;
    if (devctl_get_channel_mode(&mode) == 0) {
        page_channel.auto_select = mode == 0;
        settings_get_mutable()->auto_channel = page_channel.auto_select;
    } else {
        printf("[page_channel] failed to read channel mode, using local\n");
    }
    page_channel_read_levels();
    page_channel_read_live();

    page_channel.panel = page_panel_create(parent);
    page_channel.list = page_list_create(page_channel.panel, 0, 0, true);
    lv_coord_t row_h = lv_obj_get_height(page_channel.list) / 4;
    for (int row = 0; row < CHANNEL_ROWS; row++) {
        lv_obj_t *r = page_row_create(page_channel.list, row_h, row < CHANNEL_ROWS - 1);
        page_channel.rows[row] = r;
        page_row_text(&page_channel.labels[row], r, row == 0 ? lang_text(TXT_AUTO_SELECT) : CHANNEL_NAMES[row - 1],
                      false);
        if (row == 0)
            page_channel.switch_icon = page_channel_icon(r, ICON_DIR "ic_switch_off.png");
        else
            page_channel.signal_icons[row - 1] = page_channel_icon(r, page_channel_icon_path(0));
        page_row_style(r, row == page_channel.selected_row);
    }
    page_channel_set_switch();

    page_channel.timer = lv_timer_create(page_channel_timer_cb, CHANNEL_REFRESH_MS, nullptr);
    page_channel_set_icons();
    page_channel_set_dimming();
    scroll_hints_create(&page_channel.hints, page_channel.panel);
    page_channel_show_hints();
    return page_channel.panel;
}

static void page_channel_enter_auto_row()
{
    if (page_channel.auto_select) {
        printf("[NAV] channel: ENTER -> manual ch=%d\n", (int)page_channel.current_channel);
        if (devctl_set_channel(page_channel.current_channel) != 0)
            return;
        page_channel.auto_select = false;
        page_channel_set_switch();
        settings_get_mutable()->auto_channel = false;
        settings_save();
        page_channel_read_levels();
    } else {
        printf("[NAV] channel: ENTER -> auto_select ON\n");
        if (devctl_set_auto_channel(1) != 0)
            return;
        page_channel.auto_select = true;
        page_channel_set_switch();
        settings_get_mutable()->auto_channel = true;
        settings_save();
    }
    page_channel_set_icons();
    page_channel_set_dimming();
}

static void page_channel_enter_channel_row(int32_t channel)
{
    if (page_channel.auto_select) {
        printf("[NAV] channel: ENTER on locked row, ignored\n");
        return;
    }
    printf("[NAV] channel: ENTER -> set ch=%d\n", (int)channel);
    if (devctl_set_channel(channel) == 0) {
        page_channel.current_channel = channel;
        menu_settings_t *s = settings_get_mutable();
        s->channel = channel;
        s->auto_channel = false;
        settings_save();
    }
    app_close_page();
}

static void page_channel_move(int32_t step)
{
    int32_t row = page_channel.selected_row + step;
    if (page_channel.auto_select)
        row = 0;
    if (row < 0)
        row = 0;
    if (row > CHANNEL_ROWS - 1)
        row = CHANNEL_ROWS - 1;
    page_channel.selected_row = row;
    printf("[NAV] channel: select item[%d]\n", (int)row);
    page_rows_restyle(page_channel.rows, CHANNEL_ROWS, row);
    lv_obj_scroll_to_view(page_channel.rows[row], LV_ANIM_OFF);
    page_channel_show_hints();
    page_channel_set_dimming();
}

static void page_channel_on_key(uint32_t key)
{
    switch (key) {
    case LV_KEY_ENTER:
        if (page_channel.selected_row == 0)
            page_channel_enter_auto_row();
        else
            page_channel_enter_channel_row(page_channel.selected_row - 1);
        break;
    case LV_KEY_UP:
        page_channel_move(-1);
        break;
    case LV_KEY_DOWN:
        page_channel_move(1);
        break;
    case LV_KEY_ESC:
        app_close_page();
        break;
    default:
        break;
    }
}

static void page_channel_destroy()
{
    if (page_channel.timer)
        lv_timer_del(page_channel.timer);
    page_channel.timer = nullptr;
    scroll_hints_delete(&page_channel.hints);
    for (lv_obj_t *&icon : page_channel.signal_icons)
        icon = nullptr;
    for (lv_obj_t *&row : page_channel.rows)
        row = nullptr;
    page_channel.switch_icon = nullptr;
    page_channel.list = nullptr;
    page_channel.panel = nullptr;
}

static const menu_page_t PAGE_CHANNEL = {page_channel_create, page_channel_on_key, page_channel_destroy};

const menu_page_t *page_channel_get() { return &PAGE_CHANNEL; }
