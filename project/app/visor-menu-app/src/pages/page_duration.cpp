// Record duration page: the length of one recording file (10 to 60 minutes), saved as
// duration and then sent to device control.
#include <cstdio>

#include "devctl_client.h"
#include "page_choice.h"
#include "pages.h"
#include "settings.h"

static const int32_t DURATION_TEXTS[] = {47, 48, 49, 50, 51};
static choice_state_t duration_state;

static int32_t duration_initial()
{
    int32_t duration = settings_get()->duration;
    return duration >= 0 && duration <= 4 ? duration : 3;
}

static void duration_log_select(int32_t choice) { printf("[NAV] duration: select item[%d]\n", (int)choice); }

// Saved first: the recorder reads the duration from the settings file itself.
static void duration_enter(int32_t choice)
{
    printf("[NAV] duration: ENTER -> set dur=%d\n", (int)choice);
    settings_get_mutable()->duration = choice;
    settings_save();
    devctl_set_duration(choice);
}

static const choice_page_t DURATION = {
    &duration_state, 45, 5, DURATION_TEXTS, false, true, CHOICE_CENTRE, true, 3, 3,
    duration_initial, duration_log_select, duration_enter,
};
CHOICE_PAGE_DESCRIPTOR(PAGE_DURATION, DURATION);

const menu_page_t *page_duration_get() { return &PAGE_DURATION; }
