// The overlay's widgets: the icon layout of the status strip, the link and status
// updates, the signal icon's two-update filter and the REC blink timer.
#include "osd_ui.h"

#include "lvgl.h"

#include <cstdio>
#include <string>
#include <unistd.h>

static struct {
    lv_obj_t *container;
    lv_obj_t *channel, *nc, *signal, *bitrate;
    lv_obj_t *latency_icon, *latency, *distance_icon, *distance;
    lv_obj_t *sd_icon, *sd_label, *rec_icon, *bat_icon, *bat_label;
    bool sd_icon_file, bat_icon_file;
    int channel_shown; // -1 neither yet, 0 "NC", 1 the channel
    osd_signal_t sig;
    bool sig_changed_ever;
    uint32_t sig_changed_at;
    uint32_t created_at;
    bool rec_on, auto_record;
    int rec_phase;
} osd_ui;

#define OSD_SD_LABEL_X 508
#define OSD_SD_LABEL_SHIFT 5
#define OSD_BITRATE_X 154
#define OSD_LATENCY_X 250
#define OSD_DISTANCE_X 321

void osd_signal_init(osd_signal_t *sig)
{
    sig->shown = sig->candidate = OSD_SIGNAL_NONE;
    sig->count = 0;
}

bool osd_signal_take(osd_signal_t *sig, int level)
{
    if (level == OSD_SIGNAL_NONE) {
        if (sig->shown == OSD_SIGNAL_NONE)
            return false;
        osd_signal_init(sig);
        return true;
    }
    if (sig->shown == OSD_SIGNAL_NONE) {
        sig->shown = sig->candidate = level;
        sig->count = OSD_SIGNAL_REPEATS;
        return true;
    }
    if (level != sig->candidate) {
        sig->candidate = level;
        sig->count = 1;
        return false;
    }
    if (sig->count < OSD_SIGNAL_REPEATS)
        sig->count++;
    if (level != sig->shown && sig->count >= OSD_SIGNAL_REPEATS) {
        sig->shown = level;
        return true;
    }
    return false;
}

static std::string osd_icon_src(const char *file) { return std::string("P:") + OSD_ICON_DIR + file; }

// An image of the icon file, or a grey 32 x 32 square when the file is missing.
static lv_obj_t *osd_icon(const char *file, uint16_t zoom, lv_coord_t x, lv_coord_t y, bool *exists = nullptr)
{
    std::string src = osd_icon_src(file);
    bool found = access(src.c_str() + 2, F_OK) == 0;
    if (exists)
        *exists = found;
    lv_obj_t *obj;
    if (found) {
        obj = lv_img_create(osd_ui.container);
        lv_img_set_src(obj, src.c_str());
        lv_img_set_zoom(obj, zoom);
        lv_img_set_pivot(obj, 0, 0);
    } else {
        printf("[OSD] WARN: icon missing: %s\n", src.c_str());
        obj = lv_obj_create(osd_ui.container);
        lv_obj_remove_style_all(obj);
        lv_obj_set_size(obj, 32, 32);
        lv_obj_set_style_bg_color(obj, lv_color_make(0x44, 0x44, 0x44), 0);
        lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, 0);
        lv_obj_set_style_radius(obj, 4, 0);
        lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    }
    lv_obj_set_pos(obj, x, y);
    return obj;
}

static lv_obj_t *osd_label(const char *text, lv_coord_t x, lv_coord_t y, const lv_font_t *font)
{
    lv_obj_t *label = lv_label_create(osd_ui.container);
    lv_label_set_text(label, text);
    lv_obj_set_style_text_color(label, lv_color_white(), 0);
    lv_obj_set_style_text_font(label, font, 0);
    lv_obj_set_pos(label, x, y);
    return label;
}

static void osd_set_hidden(lv_obj_t *obj, bool hidden)
{
    if (!obj)
        return;
    if (hidden)
        lv_obj_add_flag(obj, LV_OBJ_FLAG_HIDDEN);
    else
        lv_obj_clear_flag(obj, LV_OBJ_FLAG_HIDDEN);
}

static void osd_rec_blink(lv_timer_t *)
{
    if (!osd_ui.rec_on || !osd_ui.rec_icon)
        return;
    uint32_t now = lv_tick_get();
    if (osd_ui.auto_record && lv_tick_elaps(osd_ui.created_at) < OSD_REC_AUTO_DELAY_MS)
        return;
    if (osd_ui.sig_changed_ever && (uint32_t)(now - osd_ui.sig_changed_at) < OSD_SIGNAL_SETTLE_MS)
        return;
    osd_ui.rec_phase = !osd_ui.rec_phase;
    osd_set_hidden(osd_ui.rec_icon, osd_ui.rec_phase == 0);
}

void osd_ui_create(void)
{
    osd_ui = {};
    osd_ui.channel_shown = -1;
    osd_signal_init(&osd_ui.sig);
    lv_obj_t *scr = lv_scr_act();
    lv_obj_set_style_bg_opa(scr, LV_OPA_TRANSP, 0);
    lv_obj_clear_flag(scr, LV_OBJ_FLAG_SCROLLABLE);

    osd_ui.container = lv_obj_create(scr);
    lv_obj_remove_style_all(osd_ui.container);
    lv_obj_set_size(osd_ui.container, 644, 80);
    lv_obj_set_pos(osd_ui.container, 78, 0);
    lv_obj_clear_flag(osd_ui.container, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_scrollbar_mode(osd_ui.container, LV_SCROLLBAR_MODE_OFF);

    lv_obj_t *drone = lv_obj_create(osd_ui.container);
    lv_obj_remove_style_all(drone);
    lv_obj_set_size(drone, 80, 80);
    lv_obj_set_pos(drone, 0, 0);
    lv_obj_clear_flag(drone, LV_OBJ_FLAG_SCROLLABLE);
    static std::string drone_src;
    drone_src = osd_icon_src("ic_drone.png");
    lv_obj_set_style_bg_img_src(drone, drone_src.c_str(), 0);

    osd_ui.channel = osd_label("CH--", 86, 8, &lv_font_montserrat_22);
    osd_ui.signal = osd_icon("ic_signal_1.png", 179, 78, 30);
    osd_set_hidden(osd_ui.signal, true); // no level shown until the first link update brings one
    osd_ui.nc = osd_label("NC", 86, 8, &lv_font_montserrat_24);
    osd_set_hidden(osd_ui.nc, true);
    osd_icon("ic_link.png", 226, 154, 4);
    osd_ui.bitrate = osd_label("--Mbps", OSD_BITRATE_X, 46, &lv_font_montserrat_22);
    // A bitrate wider than its room (such as "999Kbps" beside the latency) ends in dots;
    // the room reaches to the latency widget, or past it while it is hidden.
    lv_obj_set_size(osd_ui.bitrate, OSD_LATENCY_X - OSD_BITRATE_X, lv_font_get_line_height(&lv_font_montserrat_22));
    lv_label_set_long_mode(osd_ui.bitrate, LV_LABEL_LONG_DOT);
    osd_ui.latency_icon = osd_icon("ic_time.png", 226, OSD_LATENCY_X, 4);
    osd_ui.latency = osd_label("0ms", OSD_LATENCY_X, 46, &lv_font_montserrat_22);
    osd_ui.distance_icon = osd_icon("ic_location.png", 226, OSD_DISTANCE_X, 4);
    osd_ui.distance = osd_label("0m", OSD_DISTANCE_X, 46, &lv_font_montserrat_22);
    osd_icon("ic_mask.png", 234, 382, 12);
    osd_ui.sd_icon = osd_icon("ic_sdcard.png", 196, 508, 4, &osd_ui.sd_icon_file);
    osd_ui.rec_icon = osd_icon("ic_recording.png", 170, 550, 10);
    osd_set_hidden(osd_ui.rec_icon, true);
    osd_ui.sd_label = osd_label("---", OSD_SD_LABEL_X, 46, &lv_font_montserrat_22);
    osd_ui.bat_icon = osd_icon("ic_power.png", 226, 588, 4, &osd_ui.bat_icon_file);
    osd_ui.bat_label = osd_label("--v", 588, 46, &lv_font_montserrat_22);

    osd_ui.created_at = lv_tick_get();
    lv_timer_create(osd_rec_blink, OSD_REC_BLINK_MS, nullptr);
    printf("[OSD] UI initialized (icon-based layout)\n");
}

static void osd_channel_visible(int with_data)
{
    if (osd_ui.channel_shown == with_data)
        return;
    osd_ui.channel_shown = with_data;
    osd_set_hidden(osd_ui.channel, !with_data);
    osd_set_hidden(osd_ui.nc, with_data);
}

static void osd_signal_show(int level)
{
    if (!osd_signal_take(&osd_ui.sig, level))
        return;
    osd_ui.sig_changed_ever = true;
    osd_ui.sig_changed_at = lv_tick_get();
    if (osd_ui.sig.shown == OSD_SIGNAL_NONE) {
        osd_set_hidden(osd_ui.signal, true);
        return;
    }
    if (lv_obj_check_type(osd_ui.signal, &lv_img_class)) {
        char file[32];
        snprintf(file, sizeof file, "ic_signal_%d.png", osd_ui.sig.shown);
        lv_img_set_src(osd_ui.signal, osd_icon_src(file).c_str());
    }
    osd_set_hidden(osd_ui.signal, false);
}

void osd_update_link(const osd_link_data_t *data)
{
    if (!osd_ui.container)
        return;
    osd_channel_visible(data != nullptr);
    if (!data) {
        osd_signal_show(OSD_SIGNAL_NONE);
        lv_label_set_text(osd_ui.bitrate, "0Mbps");
        lv_label_set_text(osd_ui.latency, "0ms");
        lv_label_set_text(osd_ui.distance, "0m");
        return;
    }
    if (data->channel <= 18)
        lv_label_set_text_fmt(osd_ui.channel, "CH%d", data->channel);
    else
        lv_label_set_text(osd_ui.channel, "CH--");
    if (data->bitrate >= 1000)
        lv_label_set_text_fmt(osd_ui.bitrate, "%uMbps", (unsigned)(data->bitrate / 1000));
    else
        lv_label_set_text_fmt(osd_ui.bitrate, "%uKbps", (unsigned)data->bitrate);
    if (data->link) {
        int level = data->signal_level < 0 ? 0 : data->signal_level > 4 ? 4 : data->signal_level;
        printf("[OSD_SIG] link=%d signal_level=%d -> sig_%d\n", data->link, data->signal_level, level);
        osd_signal_show(level);
    } else {
        printf("[OSD_SIG] link_status=0 -> sig_0\n");
        osd_signal_show(OSD_SIGNAL_NONE);
    }
    lv_label_set_text_fmt(osd_ui.distance, "%um", (unsigned)data->distance);
    lv_label_set_text(osd_ui.latency, "0ms");
}

void osd_update_status(const osd_status_t *status)
{
    if (!osd_ui.container)
        return;
    lv_color_t red = lv_color_hex(0xFF0000);
    if (status->sd_state == OSD_SD_NORMAL) {
        if (osd_ui.sd_icon_file)
            lv_img_set_src(osd_ui.sd_icon, osd_icon_src("ic_sdcard.png").c_str());
        lv_label_set_text(osd_ui.sd_label, status->sd_text);
        lv_obj_set_x(osd_ui.sd_label, OSD_SD_LABEL_X);
        lv_obj_set_style_text_color(osd_ui.sd_label, lv_color_white(), 0);
    } else {
        if (osd_ui.sd_icon_file)
            lv_img_set_src(osd_ui.sd_icon, osd_icon_src("ic_sdcard_low_mem.png").c_str());
        lv_label_set_text(osd_ui.sd_label, status->sd_state == OSD_SD_NO_CARD ? "NO" : status->sd_text);
        lv_obj_set_x(osd_ui.sd_label, OSD_SD_LABEL_X + OSD_SD_LABEL_SHIFT);
        lv_obj_set_style_text_color(osd_ui.sd_label, red, 0);
    }
    if (osd_ui.bat_icon_file) {
        lv_img_set_src(osd_ui.bat_icon, osd_icon_src(status->bat_low ? "ic_power_low.png" : "ic_power.png").c_str());
        lv_img_set_zoom(osd_ui.bat_icon, status->bat_low ? 243 : 226);
    }
    lv_obj_set_style_text_color(osd_ui.bat_label, status->bat_low ? red : lv_color_white(), 0);
    lv_label_set_text(osd_ui.bat_label, status->bat_text);
    osd_ui.rec_on = status->recording != 0;
    if (!osd_ui.rec_on) {
        osd_ui.rec_phase = 0;
        osd_set_hidden(osd_ui.rec_icon, true);
    }
}

void osd_show_latency(int on)
{
    if (!osd_ui.container)
        return;
    osd_set_hidden(osd_ui.latency_icon, !on);
    osd_set_hidden(osd_ui.latency, !on);
    lv_obj_set_width(osd_ui.bitrate, (on ? OSD_LATENCY_X : OSD_DISTANCE_X) - OSD_BITRATE_X);
}

void osd_show_distance(int on)
{
    if (!osd_ui.container)
        return;
    osd_set_hidden(osd_ui.distance_icon, !on);
    osd_set_hidden(osd_ui.distance, !on);
}

void osd_set_auto_record(int on)
{
    if (!osd_ui.container)
        return;
    osd_ui.auto_record = on != 0;
}

void osd_ui_invalidate(void)
{
    if (!osd_ui.container)
        return;
    lv_obj_invalidate(lv_scr_act());
}
