// vq_rgbled's battery gauge: per-cell open-circuit voltage to state of charge, the
// cell count from the boot voltage, the smoothing, and the GREEN/YELLOW/RED decision
// that needs three equal candidates in a row (with overlapping bands).
#include "rgbled.h"

static const struct {
    float volts;
    float percent;
} rgbled_ocv[21] = {
    {4.20f, 100}, {4.15f, 95}, {4.11f, 90}, {4.08f, 85}, {4.02f, 80}, {3.98f, 75}, {3.95f, 70},
    {3.91f, 65},  {3.87f, 60}, {3.85f, 55}, {3.82f, 50}, {3.80f, 45}, {3.79f, 40}, {3.77f, 35},
    {3.75f, 30},  {3.73f, 25}, {3.71f, 20}, {3.69f, 15}, {3.66f, 10}, {3.63f, 5},  {3.60f, 0},
};

// RED below this, so that exactly 27 % is red.
static const float RGBLED_RED_BELOW = 27.000002f;
static const float RGBLED_GREEN_FROM = 73.0f;
static const float RGBLED_GREEN_KEEP = 67.0f;
static const float RGBLED_RED_KEEP = 33.0f;
static const float RGBLED_EMA_ALPHA = 0.15f;

float rgbled_soc_percent(float c)
{
    if (c >= rgbled_ocv[0].volts)
        return 100;
    if (c <= rgbled_ocv[20].volts)
        return 0;
    int j = 1;
    while (j < 20 && rgbled_ocv[j].volts > c)
        j++;
    return rgbled_ocv[j].percent + (rgbled_ocv[j - 1].percent - rgbled_ocv[j].percent) * (c - rgbled_ocv[j].volts) /
                                       (rgbled_ocv[j - 1].volts - rgbled_ocv[j].volts);
}

int rgbled_cells_for(float v, bool *fallback)
{
    static const struct { float below; int cells; } bands[] = {
        {6.5f, 0}, {9.75f, 2}, {13.7f, 3}, {17.65f, 4}, {21.6f, 5}, {27.0f, 6},
    };
    *fallback = false;
    for (const auto &b : bands)
        if (v < b.below) {
            *fallback = b.cells == 0;
            return b.cells ? b.cells : 3;
        }
    *fallback = true;
    return 3;
}

int rgbled_boot_state(float soc)
{
    return soc >= RGBLED_GREEN_FROM ? RGBLED_BATT_GREEN : soc < RGBLED_RED_BELOW ? RGBLED_BATT_RED : RGBLED_BATT_YELLOW;
}

int rgbled_gauge_step(rgbled_gauge_t *g, float s)
{
    int cand = RGBLED_BATT_NONE;
    switch (g->state) {
    case RGBLED_BATT_GREEN:
        if (s < RGBLED_GREEN_KEEP)
            cand = s < RGBLED_RED_BELOW ? RGBLED_BATT_RED : RGBLED_BATT_YELLOW;
        break;
    case RGBLED_BATT_RED:
        if (s >= RGBLED_RED_KEEP)
            cand = s >= RGBLED_GREEN_FROM ? RGBLED_BATT_GREEN : RGBLED_BATT_YELLOW;
        break;
    default: // YELLOW, or no decision yet: YELLOW is shown while a candidate waits
        g->state = RGBLED_BATT_YELLOW;
        if (s >= RGBLED_GREEN_FROM)
            cand = RGBLED_BATT_GREEN;
        else if (s < RGBLED_RED_BELOW)
            cand = RGBLED_BATT_RED;
        break;
    }
    if (cand == RGBLED_BATT_NONE) {
        g->candidate = RGBLED_BATT_NONE;
        g->count = 0;
        return g->state;
    }
    if (cand == g->candidate)
        g->count++;
    else
        g->candidate = cand, g->count = 1;
    if (g->count >= 3) {
        g->state = cand;
        g->candidate = RGBLED_BATT_NONE;
        g->count = 0;
    }
    return g->state;
}

const char *rgbled_batt_name(int state)
{
    switch (state) {
    case RGBLED_BATT_GREEN: return "GREEN";
    case RGBLED_BATT_YELLOW: return "YELLOW";
    case RGBLED_BATT_RED: return "RED";
    default: return "OFF";
    }
}

void rgbled_batt_colour(int state, int rgb[3])
{
    rgb[0] = state == RGBLED_BATT_YELLOW || state == RGBLED_BATT_RED ? 50 : 0;
    rgb[1] = state == RGBLED_BATT_GREEN || state == RGBLED_BATT_YELLOW ? 50 : 0;
    rgb[2] = 0;
}

float rgbled_smooth(float smoothed, bool started, float volts)
{
    return started ? RGBLED_EMA_ALPHA * volts + (1 - RGBLED_EMA_ALPHA) * smoothed : volts;
}
