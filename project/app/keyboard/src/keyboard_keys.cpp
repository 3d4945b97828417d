// Key tables of the dual-channel and the one-channel build, and the
// classification of one pass of readings.
#include "keyboard_keys.h"

static const keyboard_key_map_t keyboard_key_map[] = {
    {KEY_LEFT_UP, "LEFT_UP", 0, 2000, 2080},     {KEY_LEFT_DOWN, "LEFT_DOWN", 0, 2480, 2560},
    {KEY_BACK, "BACK", 0, 1370, 1450},           {KEY_RIGHT_UP, "RIGHT_UP", 0, 60, 100},
    {KEY_RIGHT_DOWN, "RIGHT_DOWN", 0, 850, 890}, {KEY_OK, "OK", 0, 5760, 5840},
    {KEY_REC, "REC", 1, 70, 110},                {KEY_3D_SELECT, "3D_SELECT", 1, 5620, 5700},
};

static const keyboard_key_map_t keyboard_key_map_lite[] = {
    {KEY_LEFT_DOWN, "LEFT_DOWN", 0, 8, 13},     {KEY_LEFT_UP, "LEFT_UP", 0, 110, 115},
    {KEY_OK, "OK", 0, 185, 195},                {KEY_RIGHT_DOWN, "RIGHT_DOWN", 0, 255, 260},
    {KEY_RIGHT_UP, "RIGHT_UP", 0, 315, 320},    {KEY_3D_SELECT, "3D_SELECT", 0, 515, 525},
    {KEY_BACK, "BACK", 0, 720, 735},            {KEY_REC, "REC", 0, 775, 790},
};

const keyboard_variant_t KB_VARIANT_DUAL = {
    false, keyboard_key_map, sizeof keyboard_key_map / sizeof keyboard_key_map[0], 2, 8191,
};

const keyboard_variant_t KB_VARIANT_LITE = {
    true, keyboard_key_map_lite, sizeof keyboard_key_map_lite / sizeof keyboard_key_map_lite[0], 1, 1023,
};

int keyboard_classify(const keyboard_variant_t *v, const int readings[KB_MAX_CHANNELS], int *channel)
{
    for (int ch = 0; ch < v->channel_count; ch++) {
        if (readings[ch] < 0)
            continue;
        for (int i = 0; i < v->key_count; i++) {
            const keyboard_key_map_t &row = v->keys[i];
            if (row.channel == ch && readings[ch] >= row.lowest && readings[ch] <= row.highest) {
                *channel = ch;
                return row.key_id;
            }
        }
    }
    *channel = 0;
    return KEY_NONE;
}

const keyboard_key_map_t *keyboard_key_row(const keyboard_variant_t *v, int key_id)
{
    for (int i = 0; i < v->key_count; i++)
        if (v->keys[i].key_id == key_id)
            return &v->keys[i];
    return nullptr;
}

const char *keyboard_adc_path(int channel) { return channel == 0 ? KB_ADC_CH0_PATH : KB_ADC_CH1_PATH; }
