// Stand-ins for the app states' entry points that the shell calls, counting the calls.
#include "shell_fakes.h"

#include "app_ui.h"

shell_fake_counts_t shell_fakes;

void menu_refresh() { shell_fakes.menu_refresh++; }
void refresh_timer_start() { shell_fakes.refresh_timer_start++; }
void key_event_cb(lv_event_t *) { shell_fakes.key_event++; }
