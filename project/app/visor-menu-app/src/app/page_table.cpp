// The page table: tabs x 9 rows of page descriptors; toggle rows and the Video tab
// have none.
#include "page_table.h"

#include "nav.h"
#include "pages.h"

// Maps a tab and row to the page they open. page_table_fill collects the descriptor pointers from
// the page modules and page_table_get looks them up, so the fill has to come first: until then
// each cell is null.
static struct {
    const menu_page_t *pages[TAB_COUNT][PAGE_TABLE_ROWS];
} page_table;

void page_table_fill()
{
    // Cells not assigned below stay null: vtx has four entries, so rows 4 to 8 of its tab have no
    // page.
    page_table = {};
    const menu_page_t *vtx[] = {page_channel_get(), page_power_get(), page_status_get(), nullptr};
    const menu_page_t *record[] = {page_codec_get(), nullptr, page_duration_get(), page_format_get(),
                                   page_reset_get()};
    const menu_page_t *system[] = {nullptr,           page_remote_get(),   page_display_get(),
                                   page_led_get(),    page_datetime_get(), page_language_get(),
                                   page_upgrade_get(), page_about_get(),   page_mmi_get()};
    // The System loop runs to PAGE_TABLE_ROWS, not to the array's own size, so a shorter array
    // would be read past its end.
    static_assert(sizeof system / sizeof system[0] == PAGE_TABLE_ROWS, "nine System rows");
    for (size_t i = 0; i < sizeof vtx / sizeof vtx[0]; i++)
        page_table.pages[TAB_VTX][i] = vtx[i];
    for (size_t i = 0; i < sizeof record / sizeof record[0]; i++)
        page_table.pages[TAB_RECORD][i] = record[i];
    for (size_t i = 0; i < PAGE_TABLE_ROWS; i++)
        page_table.pages[TAB_SYSTEM][i] = system[i];
}

const menu_page_t *page_table_get(int32_t tab, int32_t row)
{
    if (tab < 0 || tab >= TAB_COUNT || row < 0 || row >= PAGE_TABLE_ROWS)
        return nullptr;
    return page_table.pages[tab][row];
}
