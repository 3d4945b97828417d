// link_probe: the link query tool. Asks the device-control daemon for the video-link
// module's OSD data, versions, device ids, signal levels, channel mode and transmit
// power through the client calls the screen programs use, and prints the answers.
#include "devctl_client.h"

#include <cstdio>
#include <cstring>

static const char LINK_PROBE_USAGE[] = "[osd|version|devid|signal|mode|power|all]";

static void link_probe_fail(int ret) { printf("  [FAIL] ret=%d\n", ret); }

static void link_probe_osd()
{
    puts("\n--- Query OSD ---");
    uint32_t bitrate = 0;
    uint16_t distance = 0;
    uint8_t channel = 0, link = 0;
    int8_t signal = 0, air_temp = 0, ground_temp = 0;
    int ret = devctl_query_osd(&bitrate, &distance, &channel, &link, &signal, &air_temp, &ground_temp);
    if (ret != 0)
        return link_probe_fail(ret);
    printf("  Bitrate:     %u Kbps\n", bitrate);
    printf("  Distance:    %u m\n", distance);
    printf("  Channel:     %u\n", channel);
    printf("  Link:        %s\n", link ? "Connected" : "Disconnected");
    printf("  Signal:      %d/4\n", signal);
    printf("  Air Temp:    %d C\n", air_temp);
    printf("  Ground Temp: %d C\n", ground_temp);
}

static void link_probe_version()
{
    puts("\n--- Query Version ---");
    uint8_t air = 0, ground = 0;
    int ret = devctl_get_version(&air, &ground);
    if (ret != 0)
        return link_probe_fail(ret);
    printf("  Air FW:    v%u\n", air);
    printf("  Ground FW: v%u\n", ground);
}

static void link_probe_devid()
{
    puts("\n--- Query Device ID ---");
    char air[17] = "", ground[17] = "";
    int ret = devctl_get_device_id(air, ground);
    if (ret != 0)
        return link_probe_fail(ret);
    printf("  Air ID:    %s\n", air);
    printf("  Ground ID: %s\n", ground);
}

static void link_probe_signal()
{
    puts("\n--- Query Signal Levels ---");
    uint8_t air[DEVCTL_CHANNEL_COUNT] = {}, ground[DEVCTL_CHANNEL_COUNT] = {};
    int ret = devctl_get_signal_levels(air, ground);
    if (ret != 0)
        return link_probe_fail(ret);
    printf("  Air:   ");
    for (uint8_t level : air)
        printf(" %u", level);
    printf("\n  Ground:");
    for (uint8_t level : ground)
        printf(" %u", level);
    printf("\n");
}

static void link_probe_mode()
{
    puts("\n--- Query Channel Mode ---");
    uint8_t mode = 0;
    int ret = devctl_get_channel_mode(&mode);
    if (ret != 0)
        return link_probe_fail(ret);
    printf("  Mode: %s (%u)\n", mode ? "Manual" : "Auto", mode);
}

static void link_probe_power()
{
    puts("\n--- Query TX Power ---");
    uint8_t power = 0;
    int ret = devctl_get_tx_power(&power);
    if (ret != 0)
        return link_probe_fail(ret);
    printf("  Power: %s (%u)\n", power == 1 ? "Low" : power == 2 ? "High" : "Auto", power);
}

static const struct {
    const char *word;
    void (*query)();
} link_probe_queries[] = {
    {"osd", link_probe_osd},       {"version", link_probe_version}, {"devid", link_probe_devid},
    {"signal", link_probe_signal}, {"mode", link_probe_mode},       {"power", link_probe_power},
};

int main(int argc, char **argv)
{
    const char *word = argc > 1 ? argv[1] : "all";
    static const char rule[] = "=========================================";
    static_assert(sizeof rule == 42, "41 characters");
    puts(rule);
    puts(" K4X7 Test Client (same API as LVGL)");
    puts(rule);
    bool all = strcmp(word, "all") == 0;
    bool found = all;
    for (const auto &q : link_probe_queries) {
        if (all || strcmp(word, q.word) == 0) {
            q.query();
            found = true;
        }
    }
    if (!found) {
        printf("Usage: %s %s\n", argv[0], LINK_PROBE_USAGE);
        return 1;
    }
    puts("\n========= Done =========");
    return 0;
}
