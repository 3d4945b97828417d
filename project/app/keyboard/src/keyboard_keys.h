// The key tables of the two builds (resistor-ladder bands of raw ADC counts)
// and what else differs between vq_keyboard and vq_keyboard_lite.
#pragma once
#include "keyboard_event.h"

#define KB_ADC_CH0_PATH "/sys/bus/iio/devices/iio:device0/in_voltage0_raw"
#define KB_ADC_CH1_PATH "/sys/bus/iio/devices/iio:device0/in_voltage1_raw"
#define KB_MAX_CHANNELS 2

// One row of a key table: inclusive band on one ADC channel.
struct keyboard_key_map_t {
    int key_id;
    const char *name;
    int channel;
    int lowest;
    int highest;
};

struct keyboard_variant_t {
    bool lite;                       // one channel, standard streams, no 3D switching
    const keyboard_key_map_t *keys;  // table rows in order
    int key_count;
    int channel_count;
    int full_scale;                  // highest raw count
};

extern const keyboard_variant_t KB_VARIANT_DUAL;
extern const keyboard_variant_t KB_VARIANT_LITE;

// The key of one pass: the first channel whose reading (0 or more) lies in one of
// its bands wins; KEY_NONE when nothing matches. *channel gets the matching channel.
int keyboard_classify(const keyboard_variant_t *v, const int readings[KB_MAX_CHANNELS], int *channel);

// The table row of a key id, or null.
const keyboard_key_map_t *keyboard_key_row(const keyboard_variant_t *v, int key_id);

// Path of an ADC channel file.
const char *keyboard_adc_path(int channel);
