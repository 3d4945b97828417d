// The menu's texts after a language change: fonts chosen again for the new script, the
// shared styles rebuilt, the tab names and the list redrawn.
#pragma once

// Fonts for the current tier and language, styles, tab names and fonts, menu redraw,
// and the menu screen invalidated.
void app_rebuild_texts();
