// Firmware versions of the ESP8285: the major.minor in an installed image's name, the
// choice of the highest installed image and the decision against vendor item 29.
#include "esp_ota.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// "<digits>.<digits>" at s; 0 or -1.
static int esp_read_version(const char *s, int *major, int *minor)
{
    if (!isdigit((unsigned char)s[0]))
        return -1;
    char *end;
    long a = strtol(s, &end, 10);
    if (*end != '.' || !isdigit((unsigned char)end[1]))
        return -1;
    long b = strtol(end + 1, &end, 10);
    if (a > 99999 || b > 99999)
        return -1;
    *major = (int)a;
    *minor = (int)b;
    return 0;
}

int esp_image_version(const char *name, int *major, int *minor)
{
    if (!strstr(name, ".bin"))
        return -1;
    for (const char *p = name; *p && p[1]; p++)
        if ((p[0] == '_' || p[0] == '-') && p[1] == 'v' && esp_read_version(p + 2, major, minor) == 0)
            return 0;
    return -1;
}

int esp_pick_image(const std::vector<std::string> &names)
{
    int best = -1, best_major = 0, best_minor = 0;
    for (size_t i = 0; i < names.size(); i++) {
        int major, minor;
        if (esp_image_version(names[i].c_str(), &major, &minor) < 0)
            continue;
        bool higher = best < 0 || major > best_major || (major == best_major && minor > best_minor);
        bool tie_first = best >= 0 && major == best_major && minor == best_minor && names[i] < names[(size_t)best];
        if (higher || tie_first) {
            best = (int)i;
            best_major = major;
            best_minor = minor;
        }
    }
    return best;
}

bool esp_version_wants_update(const char *stored, int major, int minor)
{
    if (strcmp(stored, ESP_VERSION_BLANK) == 0)
        return true;
    int s_major, s_minor;
    if (sscanf(stored, "%d.%d", &s_major, &s_minor) != 2)
        return true;
    return major > s_major || (major == s_major && minor > s_minor);
}
