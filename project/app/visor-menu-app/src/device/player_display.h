// The display set up again after the player, tried again once a second while that fails:
// the panels stay dark meanwhile, and whoever ran the player is handed the menu back only
// once a set-up has worked.
#pragma once

#define PLAYER_DISPLAY_RETRY_MS 1000
#define PLAYER_DISPLAY_TELL_MS 60000 // a set-up that keeps failing is logged once a minute

// After the set-up following the player has failed (the caller has logged it): tries
// again every PLAYER_DISPLAY_RETRY_MS, the display port quiet between two reports, which
// come once a minute under tag ("[APP]", "[mmi]"); back runs once a set-up has worked.
void player_display_retry(const char *tag, void (*back)());
// True while the display is being set up again after the player (the panels are dark).
bool player_display_waiting();
