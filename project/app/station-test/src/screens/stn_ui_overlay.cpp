// Station optics and power screens: the optics picture the optical commands ask for and
// the menu's wallpaper during the power tests replace whatever is shown, and give way
// to the main screen when their flag drops.
#include <cstdio>

#include "stn_items.h"
#include "stn_ui.h"

// Polls two request values from LVGL timers and switches screens when a request differs from what
// was last shown. Each overlay screen is built when first asked for, reused while its request
// stays nonzero, and deleted when it drops to 0, with the main screen loaded in its place. The
// power tick also takes results of runs that no other screen is waiting for.
static const char *const stn_optics_images[] = {
    "A:/mnt/sdcard/optics/optics_vd.bmp",
    "A:/mnt/sdcard/optics/optics_9p.bmp",
    "A:/mnt/sdcard/optics/optics_mtf.bmp",
};

static lv_obj_t *stn_ui_plain_screen(uint32_t bg)
{
    lv_obj_t *scr = lv_obj_create(nullptr);
    lv_obj_set_style_bg_color(scr, lv_color_hex(bg), 0);
    lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
    lv_obj_set_style_pad_all(scr, 0, 0);
    lv_obj_clear_flag(scr, LV_OBJ_FLAG_SCROLLABLE);
    return scr;
}

// Loads the main screen (a detail screen left behind is closed) and deletes *screen.
static void stn_ui_back_to_main(lv_obj_t **screen)
{
    // The detail screen still exists behind the overlay, with its timer running, so it is closed
    // properly and not just covered by the main screen.
    if (stn_ui.detail_screen)
        stn_ui_close_detail();
    // The main screen is loaded before the overlay is deleted, as the overlay may be the active
    // screen. The pointer is then cleared so that the next request builds a new one.
    lv_scr_load(stn_ui.main_screen);
    if (*screen)
        lv_obj_del(*screen);
    *screen = nullptr;
}

void stn_ui_optics_tick(lv_timer_t *)
{
    // Read once, so that the comparison, the branch and the value stored at the end agree even if
    // the request changes meanwhile.
    int idx = g_optics_img_idx;
    if (idx == stn_ui.optics_shown)
        return;
    lv_coord_t w = lv_disp_get_hor_res(nullptr), h = lv_disp_get_ver_res(nullptr);
    if (idx == 0) {
        stn_ui_back_to_main(&stn_ui.optics_screen);
        // The image was a child of the deleted screen, so its pointer must go too.
        stn_ui.optics_img = nullptr;
        stn_log_w("optics screen: hide, back to main");
    } else if (idx >= 1 && idx <= 3) {
        // Requests count from 1 and the table from 0: request 2 picks optics_9p.bmp. Other values
        // change nothing on the display and are only stored as shown.
        const char *path = stn_optics_images[idx - 1];
        if (!stn_ui.optics_screen) {
            stn_ui.optics_screen = stn_ui_plain_screen(0x000000);
            stn_ui.optics_img = lv_img_create(stn_ui.optics_screen);
            lv_obj_set_pos(stn_ui.optics_img, 0, 0);
        } else {
            lv_img_set_src(stn_ui.optics_img, nullptr);
        }
        lv_fs_file_t f;
        // The open serves the log only. The source is set either way and the request counts as
        // shown, so a missing file is not tried again until the request changes.
        lv_fs_res_t res = lv_fs_open(&f, path, LV_FS_MODE_RD);
        if (res == LV_FS_RES_OK) {
            lv_fs_close(&f);
            stn_log_w("optics: file open OK: %s", path);
        } else {
            stn_log_w("optics: file open FAILED res=%d: %s", (int)res, path);
        }
        lv_img_set_src(stn_ui.optics_img, path);
        lv_obj_set_size(stn_ui.optics_img, w, h);
        // 256 is LVGL's zoom for original size, so the picture is not scaled.
        lv_img_set_zoom(stn_ui.optics_img, 256);
        lv_obj_set_pos(stn_ui.optics_img, 0, 0);
        stn_log_w("optics screen: %s  disp=%dx%d", path, (int)w, (int)h);
        lv_scr_load(stn_ui.optics_screen);
    }
    stn_ui.optics_shown = idx;
}

// Runs every 50 ms whatever screen is shown. It leaves results alone while a detail screen is open
// or the run-all sequence is active, because those take them themselves.
void stn_ui_power_tick(lv_timer_t *)
{
    // A finished screen run whose detail screen was closed is taken here.
    if (!stn_ui.detail_screen && !stn_ui.run_all_active)
        stn_ui_take_result();
    int req = g_power_img_req;
    if (req == stn_ui.power_shown)
        return;
    if (req) {
        if (!stn_ui.power_screen) {
            lv_coord_t w = lv_disp_get_hor_res(nullptr), h = lv_disp_get_ver_res(nullptr);
            stn_ui.power_screen = stn_ui_plain_screen(0x1A1A2E);
            char path[128];
            snprintf(path, sizeof path, "A:/oem/usr/share/visor-menu-app/background_%dx%d.png", (int)w, (int)h);
            lv_fs_file_t f;
            // The file name follows the display size, such as background_1280x720.png. Without
            // that file the screen stays a plain dark colour and is still shown.
            if (lv_fs_open(&f, path, LV_FS_MODE_RD) != LV_FS_RES_OK) {
                stn_log_w("power screen: %s not found, using solid fallback", path);
            } else {
                lv_fs_close(&f);
                lv_obj_t *img = lv_img_create(stn_ui.power_screen);
                lv_img_set_src(img, path);
                lv_obj_set_size(img, w, h);
                lv_obj_set_pos(img, 0, 0);
                stn_log_w("power screen: loaded %s", path);
            }
        }
        lv_scr_load(stn_ui.power_screen);
    } else {
        stn_ui_back_to_main(&stn_ui.power_screen);
        stn_log_w("power screen: hidden, back to main");
    }
    stn_ui.power_shown = req;
}
