// The menu's LED apply: one device-control LED call per change, its failure logged.
#include "led_apply.h"

#include "devctl_client.h"

#include <cstdio>

void led_apply(bool enabled, int color, int effect)
{
    if (enabled) {
        int rc = devctl_led_apply(color, effect);
        if (rc == 0)
            printf("[LED] update: color=%d effect=%d\n", color, effect);
        else
            printf("[LED] update FAILED: color=%d effect=%d rc=%d\n", color, effect, rc);
        return;
    }
    int rc = devctl_led_off();
    if (rc == 0)
        printf("[LED] off (fill LEDs blacked out, battery untouched)\n");
    else
        printf("[LED] off FAILED: rc=%d\n", rc);
}
