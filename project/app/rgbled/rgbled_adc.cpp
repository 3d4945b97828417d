// vq_rgbled's battery ADC: the first IIO device named like a SAR ADC, its scale in
// mV per step, and channel 3 read as the supply voltage (divider ratio 21).
#include "rgbled.h"
#include "rgbled_adc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <glob.h>
#include <syslog.h>

#define RGBLED_IIO_DIR "/sys/bus/iio/devices/"
#define RGBLED_ADC_DEFAULT "iio:device0"
#define RGBLED_ADC_SCALE_DEFAULT 1.758f

static struct {
    char device[64];
    float scale;
} rgbled_adc = {RGBLED_ADC_DEFAULT, RGBLED_ADC_SCALE_DEFAULT};

static bool rgbled_first_line(const std::string &path, std::string &line)
{
    std::ifstream in(path);
    if (!in || !std::getline(in, line))
        return false;
    return true;
}

void rgbled_adc_discover()
{
    glob_t g;
    if (glob(RGBLED_IIO_DIR "iio:device*/name", 0, nullptr, &g) != 0) {
        syslog(LOG_INFO, "[RGB] no IIO devices found, using default %s", rgbled_adc.device);
        return;
    }
    bool found = false;
    for (size_t i = 0; i < g.gl_pathc && !found; i++) {
        std::string name;
        if (!rgbled_first_line(g.gl_pathv[i], name))
            continue;
        name = name.substr(0, 63);
        if (name.find("saradc") == std::string::npos && name.find("SARADC") == std::string::npos &&
            name.find("adc") == std::string::npos)
            continue;
        std::string dev = std::string(g.gl_pathv[i]).substr(strlen(RGBLED_IIO_DIR));
        dev = dev.substr(0, dev.find('/'));
        snprintf(rgbled_adc.device, sizeof rgbled_adc.device, "%s", dev.c_str());
        syslog(LOG_INFO, "[RGB] found SARADC IIO: %s (%s)", rgbled_adc.device, name.c_str());
        found = true;
    }
    globfree(&g);
    if (!found)
        syslog(LOG_INFO, "[RGB] SARADC not found in IIO, using default %s", rgbled_adc.device);
}

void rgbled_adc_read_scale()
{
    std::string line;
    rgbled_adc.scale = RGBLED_ADC_SCALE_DEFAULT;
    if (rgbled_first_line(std::string(RGBLED_IIO_DIR) + rgbled_adc.device + "/in_voltage_scale", line) && !line.empty())
        rgbled_adc.scale = strtof(line.c_str(), nullptr);
    syslog(LOG_INFO, "[RGB] ADC scale: %.3f mV/raw, divider ratio: %.1f", rgbled_adc.scale, RGBLED_DIVIDER);
}

int rgbled_adc_read(int *raw, float *volts)
{
    std::string line;
    if (!rgbled_first_line(std::string(RGBLED_IIO_DIR) + rgbled_adc.device + "/in_voltage3_raw", line))
        return -1;
    char *end;
    long v = strtol(line.c_str(), &end, 10);
    if (end == line.c_str())
        return -1;
    *raw = (int)v;
    *volts = rgbled_volts(*raw, rgbled_adc.scale);
    return 0;
}

float rgbled_volts(int raw, float scale) { return raw * scale / 1000.0f * RGBLED_DIVIDER; }
