// 3D page: Off, Side by Side or Top Bottom, stored as mode_3d only (no menu row opens it;
// the VTX tab's 3D row is a toggle).
#include <cstdio>

#include "page_choice.h"
#include "pages.h"
#include "settings.h"

static const int32_t MODE_3D_TEXTS[] = {39, 40, 41};
static choice_state_t mode_3d_state;

static int32_t mode_3d_initial()
{
    int32_t mode = settings_get()->mode_3d;
    return mode >= 0 && mode <= 2 ? mode : 0;
}

static void mode_3d_log_select(int32_t choice) { printf("[NAV] 3d: select item[%d]\n", (int)choice + 1); }

static void mode_3d_enter(int32_t choice)
{
    printf("[NAV] 3d: ENTER -> set mode=%d (config only)\n", (int)choice);
    settings_get_mutable()->mode_3d = choice;
    settings_save();
}

static const choice_page_t MODE_3D = {
    &mode_3d_state, 38, 3, MODE_3D_TEXTS, true, false, CHOICE_INTO_VIEW, false, 0, 0,
    mode_3d_initial, mode_3d_log_select, mode_3d_enter,
};
CHOICE_PAGE_DESCRIPTOR(PAGE_3D, MODE_3D);

const menu_page_t *page_3d_get() { return &PAGE_3D; }
