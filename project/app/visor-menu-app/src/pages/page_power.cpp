// Transmit power page: Auto, Low or High for the video-link module; opens on the power
// the module reports and saves a choice only once the module has taken it.
#include <cstdio>

#include "devctl_client.h"
#include "page_choice.h"
#include "pages.h"
#include "settings.h"

// Choice i sends and stores POWER_VALUES[i]; "Medium" is not offered.
static const int32_t POWER_TEXTS[] = {31, 32, 34};
static const int32_t POWER_VALUES[] = {0, 1, 2};
static choice_state_t power_state;

static int32_t power_initial()
{
    uint8_t power = 0;
    int32_t value = settings_get()->power;
    if (devctl_get_tx_power(&power) == 0) {
        value = power;
        settings_get_mutable()->power = value;
    }
    for (int32_t i = 0; i < 3; i++)
        if (POWER_VALUES[i] == value)
            return i;
    return 0;
}

// Rows count from 1: row 0 of the list is the title.
static void power_log_select(int32_t choice) { printf("[NAV] power: select item[%d]\n", (int)choice + 1); }

static void power_enter(int32_t choice)
{
    int32_t value = POWER_VALUES[choice];
    printf("[NAV] power: ENTER -> set power=%d\n", (int)value);
    if (devctl_set_power(value) != 0)
        return;
    settings_get_mutable()->power = value;
    settings_save();
}

static const choice_page_t POWER = {
    &power_state, 5, 3, POWER_TEXTS, true, true, CHOICE_CENTRE, false, 0, 0,
    power_initial, power_log_select, power_enter,
};
CHOICE_PAGE_DESCRIPTOR(PAGE_POWER, POWER);

const menu_page_t *page_power_get() { return &PAGE_POWER; }
