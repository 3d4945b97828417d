// Which form of the input port a program runs: the menu's, or the overlay's older
// reader without debug prints.
#pragma once

bool lv_port_osd_form(void);
