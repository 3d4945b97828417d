// The simulated K4X7 ground unit's state and its answers: channel, channel mode,
// transmit power and link state, and the reply frame for each request.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct k4x7_module_t {
    uint8_t channel;
    uint8_t mode; // 0 automatic, 1 manual
    uint8_t power; // 0 Auto, 1 Low, 2 High
    bool link_up;
    bool legacy; // older firmware: two-byte version reply, ground id at data byte 17
};

void k4x7_module_init(k4x7_module_t &m);
// Applies one request (command and its data) and returns the module's reply frame;
// empty when the module does not answer this command.
std::vector<uint8_t> k4x7_module_answer(k4x7_module_t &m, uint8_t cmd, const uint8_t *data, size_t n);
// "channel=5 mode=manual power=1 link=up"
std::string k4x7_module_describe(const k4x7_module_t &m);

// What the module keeps itself across power cycles: channel, channel mode and transmit
// power, as one line "channel=5 mode=manual power=1". Load returns -1 and leaves m as
// it was when the file is missing or holds no valid state; save writes a new file and
// renames it into place.
int k4x7_module_load(k4x7_module_t &m, const std::string &path);
int k4x7_module_save(const k4x7_module_t &m, const std::string &path);
