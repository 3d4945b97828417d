// The board's buttons: two resistor ladders on ADC channels 0 and 1. A press
// puts the key's level on its channel for a while, then 0 (no key).
#include "board.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

struct board_button_t {
    const char *name;
    int channel;
    int level;
};

// Middle of each key's band of raw ADC counts.
static const board_button_t board_buttons[] = {
    {"LEFT_UP", 0, 2040},  {"LEFT_DOWN", 0, 2520}, {"BACK", 0, 1410},   {"RIGHT_UP", 0, 80},
    {"RIGHT_DOWN", 0, 870}, {"OK", 0, 5800},       {"REC", 1, 90},      {"3D_SELECT", 1, 5660},
};

static const char *adc_path(int channel)
{
    return channel == 0 ? "/sys/bus/iio/devices/iio:device0/in_voltage0_raw"
                        : "/sys/bus/iio/devices/iio:device0/in_voltage1_raw";
}

// Puts a level on a channel the way the ADC driver shows it: a reader at offset 0
// never sees an empty file (the text is written over the old one, then cut).
static int adc_write(int channel, const std::string &text)
{
    int fd = open(adc_path(channel), O_WRONLY);
    if (fd < 0)
        return -1;
    bool ok = pwrite(fd, text.data(), text.size(), 0) == (ssize_t)text.size() &&
              ftruncate(fd, (off_t)text.size()) == 0;
    close(fd);
    return ok ? 0 : -1;
}

void board_button_release_channel(int channel) { adc_write(channel, "0\n"); }

static const board_button_t *find_button(const std::string &key)
{
    for (const board_button_t &b : board_buttons)
        if (key == b.name)
            return &b;
    return nullptr;
}

int board_button_channel(const std::string &key)
{
    const board_button_t *b = find_button(key);
    return b ? b->channel : -1;
}

int board_button_set(const std::string &key, bool down)
{
    const board_button_t *b = find_button(key);
    if (!b)
        return -1;
    return adc_write(b->channel, down ? std::to_string(b->level) + "\n" : "0\n");
}
