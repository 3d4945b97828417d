// vq_rgbled_cli: one LED-daemon request per run from a shell, a factory station or
// the menu: preset, rgb, get, effect, geteffect, reset, ping.
#include "rgbled_client.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

static const char *const rgbled_cli_presets[] = {"default", "blue", "purple", "yellow", "pink", "silver"};
static const struct {
    const char *name;
    unsigned effect;
} rgbled_cli_effects[] = {
    {"static", 0}, {"breathing", 1}, {"breathe", 1}, {"rainbow", 2}, {"wave", 3},
    {"flow", 3},   {"chase", 4},     {"comet", 5},   {"twinkle", 6},
};
static const char *const rgbled_cli_effect_names[] = {"static", "breathing", "rainbow", "wave",
                                                      "chase",  "comet",     "twinkle"};

static int rgbled_cli_usage(const char *p)
{
    fprintf(stderr,
            "Usage:\n  %s preset <default|blue|purple|yellow|pink|silver>\n  %s rgb <r> <g> <b>                  (each "
            "0..255)\n  %s get\n  %s effect <name> [speed] [brightness]\n         names: "
            "static|breathing|rainbow|wave|chase|comet|twinkle\n         speed, brightness: 0..255 (0=daemon "
            "default)\n  %s geteffect\n  %s reset\n  %s ping\n",
            p, p, p, p, p, p, p);
    return 2;
}

// A whole argument in automatic base, 0..255.
static bool rgbled_cli_byte(const char *text, uint8_t *out)
{
    char *end;
    unsigned long v = strtoul(text, &end, 0);
    if (!isdigit((unsigned char)*text) || *end != 0 || v > 255)
        return false;
    *out = (uint8_t)v;
    return true;
}

static const char *rgbled_cli_result(int rc) { return rc == 0 ? "OK" : "FAIL"; }

int main(int argc, char **argv)
{
    const char *p = argv[0];
    if (argc < 2)
        return rgbled_cli_usage(p);
    const char *cmd = argv[1];
    int extra = argc - 2;
    if (strcasecmp(cmd, "preset") == 0 && extra == 1) {
        for (unsigned i = 0; i < 6; i++)
            if (strcasecmp(argv[2], rgbled_cli_presets[i]) == 0) {
                int rc = rgbled_set_fill_preset(i);
                printf("preset %s -> %s\n", argv[2], rgbled_cli_result(rc));
                return rc == 0 ? 0 : 1;
            }
        fprintf(stderr, "unknown preset: %s\n", argv[2]);
        return 2;
    }
    if (strcasecmp(cmd, "rgb") == 0 && extra == 3) {
        uint8_t r, g, b;
        if (!rgbled_cli_byte(argv[2], &r) || !rgbled_cli_byte(argv[3], &g) || !rgbled_cli_byte(argv[4], &b)) {
            fprintf(stderr, "rgb values must be 0..255\n");
            return 2;
        }
        int rc = rgbled_set_fill_rgb(r, g, b);
        printf("rgb (%u,%u,%u) -> %s\n", r, g, b, rgbled_cli_result(rc));
        return rc == 0 ? 0 : 1;
    }
    if (strcasecmp(cmd, "get") == 0 && extra == 0) {
        uint8_t r, g, b, is_default;
        if (rgbled_get_fill(&r, &g, &b, &is_default) != 0) {
            printf("get -> FAIL\n");
            return 1;
        }
        printf("rgb=(%u,%u,%u) is_default=%u\n", r, g, b, is_default);
        return 0;
    }
    if (strcasecmp(cmd, "effect") == 0 && extra >= 1 && extra <= 3) {
        int effect = -1;
        for (const auto &e : rgbled_cli_effects)
            if (strcasecmp(argv[2], e.name) == 0)
                effect = (int)e.effect;
        if (effect < 0) {
            fprintf(stderr, "unknown effect: %s\n", argv[2]);
            return 2;
        }
        uint8_t speed = 0, brightness = 0;
        if (extra >= 2 && !rgbled_cli_byte(argv[3], &speed)) {
            fprintf(stderr, "speed must be 0..255\n");
            return 2;
        }
        if (extra >= 3 && !rgbled_cli_byte(argv[4], &brightness)) {
            fprintf(stderr, "brightness must be 0..255\n");
            return 2;
        }
        int rc = rgbled_set_fill_effect((unsigned)effect, speed, brightness);
        printf("effect %s spd=%u bri=%u -> %s\n", argv[2], speed, brightness, rgbled_cli_result(rc));
        return rc == 0 ? 0 : 1;
    }
    if (strcasecmp(cmd, "geteffect") == 0 && extra == 0) {
        int32_t effect;
        uint8_t speed, brightness;
        if (rgbled_get_fill_effect(&effect, &speed, &brightness) != 0) {
            printf("geteffect -> FAIL\n");
            return 1;
        }
        const char *name = effect >= 0 && effect <= 6 ? rgbled_cli_effect_names[effect] : "unknown";
        printf("effect=%s spd=%u bri=%u\n", name, speed, brightness);
        return 0;
    }
    if (strcasecmp(cmd, "reset") == 0 && extra == 0) {
        int rc = rgbled_reset();
        printf("reset -> %s\n", rgbled_cli_result(rc));
        return rc == 0 ? 0 : 1;
    }
    if (strcasecmp(cmd, "ping") == 0 && extra == 0) {
        int rc = rgbled_ping();
        printf("ping -> %s\n", rgbled_cli_result(rc));
        return rc == 0 ? 0 : 1;
    }
    return rgbled_cli_usage(p);
}
