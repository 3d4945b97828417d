// The panel's view of the board: the FPGA's switches, the OSD framebuffer and the
// video output's shared file, read into the composition's inputs.
#pragma once
#include "panel_compose.h"

// Logical landscape size of the board's panel.
void panel_logical_size(int *w, int *h);
void panel_read_inputs(panel_inputs_t &in);
