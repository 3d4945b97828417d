// Registration of the test items, in the order of the item table.
#include "items.h"
#include "stn_items.h"
#include "stn_parts.h"

// Defines the shared item_timing values and passes pointers to the item objects, which live in the
// item sources, to the test manager one by one in array order.
item_timing_t item_timing = {30, 500, 600};

static const test_item_t *const item_table[] = {
    &item_flash,     &item_backlight,  &item_clock,        &item_display,     &item_sdcard,
    &item_power_2d,  &item_power_3d,   &item_fpv_link,     &item_video_link,  &item_keys,
    &item_led,       &item_dp_cast,    &item_esp82,        &item_head_tracker, &item_buzzer,
    &item_diopter_motor, &item_fan,    &item_station,      &item_sn,          &item_fw_info,
    &item_hw_version, &item_mic,       &item_ddr,          &item_esp82_smt,   &item_lt9711,
    &item_mipi_src,
};
// Adding or removing an item stops the build until this count is changed too.
static_assert(sizeof item_table / sizeof item_table[0] == 26, "26 test items");

void stn_items_register_all()
{
    for (const test_item_t *item : item_table)
        test_mgr_register(item);
}
