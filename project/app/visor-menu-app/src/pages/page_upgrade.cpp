// Firmware upgrade page: "Checking..." for 600 ms, then the archive found on the card
// (Cancel / OK) or "Already up to date"; OK stages the archive, writes the boot message
// and shows the power warning for 2000 ms before the reboot.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_ui.h"
#include "fonts.h"
#include "fw_info.h"
#include "lang.h"
#include "page_blocks.h"
#include "page_upgrade.h"
#include "pages.h"
#include "ui_scale.h"

// Runs the upgrade dialogue as a small state machine whose state sits in the static page_upgrade.
// upgrade_create reads the firmware data and builds the first view; after that, a change of state
// is followed by upgrade_build_view, which empties the content object and builds the rows for the
// new state. Building the checking and rebooting views also arms the timer that drives the next
// step, so a view is to be built once per state entered. Keys act only in the two resting states,
// found and none, and upgrade_destroy cancels a timer that is still pending.
extern char **environ;

// CHECKING leads to FOUND or NONE through the check timer, and FOUND leads to REBOOTING through
// OK; no state is entered again until the page is created anew.
enum { UPGRADE_CHECKING = 0, UPGRADE_FOUND = 1, UPGRADE_NONE = 2, UPGRADE_REBOOTING = 3 };
enum {
    TXT_OK = 71, TXT_CANCEL = 72, TXT_UPGRADE = 107, TXT_VERSION = 108, TXT_CHECKING = 110, TXT_UP_TO_DATE = 111,
    TXT_NEW_FIRMWARE = 113, TXT_NO_POWER_OFF = 117,
};

#define UPGRADE_CHECK_MS 600
#define UPGRADE_REBOOT_MS 2000
// These are indices into rows[] as well as values of selection, so they must follow the order in
// which upgrade_build_view creates the rows.
#define UPGRADE_ROW_CANCEL 1
#define UPGRADE_ROW_OK 2

static struct {
    int32_t state;
    int32_t selection;
    int32_t first_row; // selectable rows: first_row .. row_end - 1
    int32_t row_end;
    char fw_version[32];
    int32_t fw_code;
    char model[32];
    char version_line[64];
    char found_line[96];
    // Filled by upgrade_check_cb and handed to upgrade_stage_archive when OK is pressed.
    upgrade_archive_t archive;
    // Set only while the timer is pending: the callback clears it on firing, so upgrade_destroy
    // does not delete a timer that the library removes itself.
    lv_timer_t *check_timer;
    lv_timer_t *reboot_timer;
    lv_obj_t *root;
    lv_obj_t *content;
    lv_obj_t *rows[3];
    // Slots are taken without a bounds check. The found view needs the most: three centred labels
    // and two row texts, 5 of the 6.
    gradient_label_t labels[6];
    int32_t label_count;
} page_upgrade;

static void upgrade_build_view();

static void upgrade_label(lv_obj_t *parent, const char *text, const lv_font_t *font, lv_coord_t y)
{
    gradient_label_create(&page_upgrade.labels[page_upgrade.label_count++], parent, text, font, LV_ALIGN_CENTER, 0, y);
}

static void upgrade_restyle()
{
    for (int32_t r = page_upgrade.first_row; r < page_upgrade.row_end; r++)
        page_row_style(page_upgrade.rows[r], r == page_upgrade.selection);
}

// A one-shot timer: the library deletes it after its call, so the handle goes first.
static lv_timer_t *upgrade_one_shot(lv_timer_cb_t cb, uint32_t ms)
{
    lv_timer_t *t = lv_timer_create(cb, ms, nullptr);
    lv_timer_set_repeat_count(t, 1);
    return t;
}

static void upgrade_check_cb(lv_timer_t *)
{
    page_upgrade.check_timer = nullptr;
    if (upgrade_find_archive(page_upgrade.model, &page_upgrade.archive)) {
        snprintf(page_upgrade.found_line, sizeof page_upgrade.found_line, "%s %s", lang_text(TXT_NEW_FIRMWARE),
                 page_upgrade.archive.version);
        page_upgrade.state = UPGRADE_FOUND;
    } else {
        page_upgrade.state = UPGRADE_NONE;
    }
    upgrade_build_view();
}

static void upgrade_reboot_cb(lv_timer_t *)
{
    page_upgrade.reboot_timer = nullptr;
    sync();
    // The stand-in of the board records the request; on the device it does not return.
    char arg0[] = "reboot";
    char *argv[] = {arg0, nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, "reboot", nullptr, nullptr, argv, environ);
    // posix_spawnp returns the error number instead of setting errno, so rc is what strerror gets.
    if (rc != 0) {
        fprintf(stderr, "[UPGRADE] reboot failed: %s\n", strerror(rc));
        return;
    }
    int status;
    // Reaps the command once it ends; only a wait broken by a signal is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

static void upgrade_build_view()
{
    const font_slots_t *f = &fonts_slots();
    lv_obj_t *c = page_upgrade.content;
    // Deleting the children makes the old labels and row pointers invalid, so the label count
    // restarts at 0 and rows[] is filled again below.
    lv_obj_clean(c);
    page_upgrade.label_count = 0;
    // 8 and 0 form an empty range for the views without selectable rows. In the none view
    // selection is 0, which is neither above 8 nor below -1, so UP and DOWN do nothing.
    page_upgrade.first_row = 8;
    page_upgrade.row_end = 0;
    lv_obj_t **rows = page_upgrade.rows;
    rows[0] = page_row_create(c, lv_pct(50), true);
    rows[1] = page_row_create(c, lv_pct(25), true);
    rows[2] = page_row_create(c, lv_pct(25), false);
    switch (page_upgrade.state) {
    case UPGRADE_CHECKING:
        upgrade_label(rows[0], lang_text(TXT_UPGRADE), f->font_title, ui_px(-40));
        upgrade_label(rows[0], lang_text(TXT_CHECKING), f->font_medium, ui_px(20));
        page_upgrade.check_timer = upgrade_one_shot(upgrade_check_cb, UPGRADE_CHECK_MS);
        break;
    case UPGRADE_FOUND:
        upgrade_label(rows[0], lang_text(TXT_UPGRADE), f->font_title, ui_px(-55));
        upgrade_label(rows[0], page_upgrade.version_line, f->font_medium, 0);
        upgrade_label(rows[0], page_upgrade.found_line, f->font_medium, ui_px(40));
        page_row_text(&page_upgrade.labels[page_upgrade.label_count++], rows[1], lang_text(TXT_CANCEL), false);
        page_row_text(&page_upgrade.labels[page_upgrade.label_count++], rows[2], lang_text(TXT_OK), false);
        // The range becomes 1 to 2, with OK preselected. Range and selection must be set before
        // upgrade_restyle reads them.
        page_upgrade.first_row = UPGRADE_ROW_CANCEL;
        page_upgrade.row_end = UPGRADE_ROW_OK + 1;
        page_upgrade.selection = UPGRADE_ROW_OK;
        upgrade_restyle();
        break;
    case UPGRADE_NONE:
        upgrade_label(rows[0], lang_text(TXT_UPGRADE), f->font_title, ui_px(-55));
        upgrade_label(rows[0], page_upgrade.version_line, f->font_medium, 0);
        upgrade_label(rows[0], lang_text(TXT_UP_TO_DATE), f->font_medium, ui_px(40));
        break;
    default:
        upgrade_label(rows[0], lang_text(TXT_UPGRADE), f->font_title, ui_px(-40));
        upgrade_label(rows[0], lang_text(TXT_NO_POWER_OFF), f->font_medium, ui_px(20));
        // The delay lets the warning be drawn first, because upgrade_reboot_cb blocks once it
        // runs.
        page_upgrade.reboot_timer = upgrade_one_shot(upgrade_reboot_cb, UPGRADE_REBOOT_MS);
        break;
    }
}

static void upgrade_on_key(uint32_t key)
{
    // During the check and after a successful OK even ESC is ignored, so no key can close the page
    // while a staged upgrade waits for its reboot.
    if (page_upgrade.state != UPGRADE_FOUND && page_upgrade.state != UPGRADE_NONE)
        return;
    if (key == LV_KEY_ESC) {
        app_close_page(); // destroy deletes the timers
    } else if (key == LV_KEY_ENTER && page_upgrade.state == UPGRADE_FOUND) {
        if (page_upgrade.selection == UPGRADE_ROW_CANCEL) {
            printf("[NAV] upgrade: ENTER -> cancel\n");
            app_close_page(); // destroy deletes the timers
            return;
        }
        printf("[NAV] upgrade: ENTER -> start upgrade\n");
        // The && fixes the order: the boot message is written only once the archive is in place,
        // so a failed staging leaves the misc partition alone. On failure the state stays FOUND,
        // and the user can try again or cancel.
        if (upgrade_stage_archive(&page_upgrade.archive) == 0 && upgrade_write_bcb() == 0) {
            page_upgrade.state = UPGRADE_REBOOTING;
            upgrade_build_view();
        } else {
            fprintf(stderr, "[UPGRADE] preparation failed, aborting\n");
        }
    } else if (key == LV_KEY_UP || key == LV_KEY_DOWN) {
        // In the found view the result stays within 1 and 2; UP at 1 or DOWN at 2 leaves sel
        // unchanged and so skips the restyle.
        int32_t sel = page_upgrade.selection;
        if (key == LV_KEY_UP && sel > page_upgrade.first_row)
            sel--;
        if (key == LV_KEY_DOWN && sel < page_upgrade.row_end - 1)
            sel++;
        if (sel != page_upgrade.selection) {
            page_upgrade.selection = sel;
            printf("[NAV] upgrade: select[%d]\n", (int)sel);
            upgrade_restyle();
        }
    }
}

static lv_obj_t *upgrade_create(lv_obj_t *parent)
{
    // The struct is static and outlives the page, so handles and counts from an earlier visit are
    // cleared before anything else.
    page_upgrade = {};
    page_upgrade.state = UPGRADE_CHECKING;
    fwinfo_get_version(page_upgrade.fw_version, sizeof page_upgrade.fw_version);
    page_upgrade.fw_code = fwinfo_get_code();
    fwinfo_get_model(page_upgrade.model, sizeof page_upgrade.model);
    snprintf(page_upgrade.version_line, sizeof page_upgrade.version_line, "%s\xEF\xBC\x9A%s", lang_text(TXT_VERSION),
             page_upgrade.fw_version);
    printf("[UPGRADE] fw_version=%s code=%d model=\"%s\"\n", page_upgrade.fw_version, (int)page_upgrade.fw_code,
           page_upgrade.model);
    page_upgrade.root = page_panel_create(parent);
    page_upgrade.content = page_view_create(page_upgrade.root);
    // Comes last because it needs content, and because it arms the check timer, whose callback
    // reads model.
    upgrade_build_view();
    return page_upgrade.root;
}

static void upgrade_destroy()
{
    // A callback left pending would run after the page is gone and build its rows on a null
    // content.
    if (page_upgrade.check_timer)
        lv_timer_del(page_upgrade.check_timer);
    if (page_upgrade.reboot_timer)
        lv_timer_del(page_upgrade.reboot_timer);
    page_upgrade.check_timer = page_upgrade.reboot_timer = nullptr;
    page_upgrade.root = page_upgrade.content = nullptr;
}

static const menu_page_t PAGE_UPGRADE = {upgrade_create, upgrade_on_key, upgrade_destroy};

const menu_page_t *page_upgrade_get() { return &PAGE_UPGRADE; }
