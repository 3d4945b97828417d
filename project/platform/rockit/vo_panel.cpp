// The panel size of the simulated board, read from its DRM connector's mode list.
#include "vo_panel.h"

#include <stdio.h>

void vo_panel_size(uint32_t *w, uint32_t *h)
{
    *w = 1920;
    *h = 1080;
    FILE *f = fopen(VO_PANEL_MODES, "r");
    if (!f)
        return;
    unsigned a = 0, b = 0;
    if (fscanf(f, "%ux%u", &a, &b) == 2 && a >= 2 && b >= 2 && a <= 4096 && b <= 4096) {
        *w = a;
        *h = b;
    }
    fclose(f);
}
