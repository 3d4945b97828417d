// The page table: which row of which tab opens which page (System by physical row).
#pragma once
#include <cstdint>

#include "menu_page.h"

#define PAGE_TABLE_ROWS 9

// Fills the table from the page modules' accessors.
void page_table_fill();
// The page of a row, or nullptr (toggle rows, videos, rows outside the table).
const menu_page_t *page_table_get(int32_t tab, int32_t row);
