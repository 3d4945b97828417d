// Accessors of the menu's page modules: each returns its constant page descriptor.
#pragma once
#include "menu_page.h"

const menu_page_t *page_channel_get();
const menu_page_t *page_power_get();
const menu_page_t *page_status_get();
const menu_page_t *page_3d_get();
const menu_page_t *page_codec_get();
const menu_page_t *page_duration_get();
const menu_page_t *page_format_get();
const menu_page_t *page_reset_get();
const menu_page_t *page_remote_get();
const menu_page_t *page_display_get();
const menu_page_t *page_led_get();
const menu_page_t *page_datetime_get();
const menu_page_t *page_language_get();
const menu_page_t *page_upgrade_get();
const menu_page_t *page_about_get();
const menu_page_t *page_mmi_get();
const menu_page_t *page_wallpaper_get();
const menu_page_t *page_wallpaper_import_get();
