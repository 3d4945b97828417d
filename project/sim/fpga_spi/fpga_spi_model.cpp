// The simulated FPGA's slave-SPI configuration port: what each configuration command
// does to the FPGA's state and what it answers on MISO.
#include "fpga_spi_model.h"

#include <algorithm>
#include <cstdio>

// The slave-SPI activation key of the FPGA family.
const uint8_t fpga_sspi_key[5] = {0xFF, 0xA4, 0xC6, 0xF4, 0x8A};

static const uint8_t fpga_preamble[4] = {0xFF, 0xFF, 0xBD, 0xB3};

// A small design that stands for the one in the configuration flash.
static std::vector<uint8_t> fpga_factory_design()
{
    std::vector<uint8_t> d = {0xFF, 0xFF, 0xBD, 0xB3};
    for (int i = 0; i < 60; i++)
        d.push_back((uint8_t)(i * 7));
    return d;
}

static void fpga_trace(fpga_model_t &m, const char *fmt, unsigned a = 0, unsigned b = 0)
{
    char line[96];
    snprintf(line, sizeof line, fmt, a, b);
    m.trace.push_back(line);
}

static void fpga_model_boot(fpga_model_t &m)
{
    m.activated = m.enabled = m.erased = m.burst_ok = false;
    m.failed = m.invalid_cmd = m.port_released = false;
    m.bse = 0;
    m.busy_left = 0;
    m.sram = m.flash;
    m.done = !m.flash.empty();
}

void fpga_model_reset(fpga_model_t &m)
{
    m = fpga_model_t();
    m.idcode = FPGA_SIM_IDCODE;
    m.usercode = 0;
    m.miso = FPGA_MISO_NORMAL;
    m.fail = 0;
    m.design_releases_sspi = false;
    m.erase_busy_polls = 3;
    m.in_reset = false;
    m.flash = fpga_factory_design();
    m.keys = m.pulses = 0;
    fpga_model_boot(m);
}

void fpga_model_programn(fpga_model_t &m, int level)
{
    if (level == 0) {
        m.in_reset = true;
        m.activated = false;
        fpga_trace(m, "PROGRAMN low");
        return;
    }
    // Only the pulse writes this line, so every high is the end of a pulse.
    m.in_reset = false;
    m.pulses++;
    fpga_model_boot(m);
    fpga_trace(m, "PROGRAMN high");
}

uint64_t fpga_model_status(const fpga_model_t &m)
{
    uint64_t s = 0;
    s |= (uint64_t)m.done << 8;
    s |= (uint64_t)(m.busy_left > 0 || (m.fail & FPGA_FAIL_BUSY)) << 12;
    s |= (uint64_t)m.failed << 13;
    s |= (uint64_t)(m.bse & 15) << 24;
    s |= (uint64_t)m.invalid_cmd << 30;
    s |= (uint64_t)!m.failed << 44; // INITN stays high unless configuration failed
    return s;
}

static void put_be(std::vector<uint8_t> &rx, size_t at, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes && at + i < rx.size(); i++)
        rx[at + i] = (uint8_t)(v >> (8 * (bytes - 1 - i)));
}

static bool fpga_has_preamble(const std::vector<uint8_t> &data, size_t from)
{
    for (size_t i = from; i + 4 <= data.size() && i < from + 1024; i++)
        if (data[i] == fpga_preamble[0] && data[i + 1] == fpga_preamble[1] && data[i + 2] == fpga_preamble[2] &&
            data[i + 3] == fpga_preamble[3])
            return true;
    return false;
}

// Commands that need configuration mode (ISC_ENABLE first).
static bool fpga_need_enabled(fpga_model_t &m)
{
    if (!m.enabled)
        m.invalid_cmd = true;
    return m.enabled;
}

static void fpga_command(fpga_model_t &m, const std::vector<uint8_t> &tx, std::vector<uint8_t> &rx)
{
    uint8_t cmd = tx[0];
    switch (cmd) {
    case 0xE0:
        put_be(rx, 4, m.idcode, 4);
        break;
    case 0xC0:
        put_be(rx, 4, m.usercode, 4);
        break;
    case 0x3C:
        put_be(rx, 4, fpga_model_status(m), 8);
        break;
    case 0xF0:
        if (rx.size() > 4)
            rx[4] = (m.busy_left > 0 || (m.fail & FPGA_FAIL_BUSY)) ? 0x80 : 0x00;
        if (m.busy_left > 0)
            m.busy_left--;
        return; // busy checks are not traced: their number depends on timing
    case 0x79:
        fpga_model_boot(m);
        m.activated = true; // a soft refresh keeps the port activated
        break;
    case 0xC6:
        m.enabled = true;
        m.busy_left = 1;
        break;
    case 0x0E:
        if (fpga_need_enabled(m)) {
            m.erased = true;
            m.done = m.burst_ok = false;
            m.sram.clear();
            m.busy_left = m.erase_busy_polls;
            if (m.fail & FPGA_FAIL_ABORT)
                m.port_released = true;
        }
        break;
    case 0x46:
        fpga_need_enabled(m);
        break;
    case 0x7A:
        m.burst_seen = true;
        if (fpga_need_enabled(m) && m.erased) {
            m.sram.assign(tx.begin() + 4, tx.end());
            if (m.fail & FPGA_FAIL_CRC)
                m.bse = 3;
            else if (!fpga_has_preamble(tx, 4))
                m.bse = 4;
            m.burst_ok = m.bse == 0;
            m.failed = !m.burst_ok;
            if (m.burst_ok && m.design_releases_sspi) {
                m.done = true;
                m.port_released = true;
            }
        }
        fpga_trace(m, "cmd 7A len=%u", (unsigned)tx.size());
        return;
    case 0x5E:
        if (fpga_need_enabled(m)) {
            m.done = m.burst_ok;
            m.failed = !m.burst_ok;
            m.busy_left = 1;
        }
        break;
    case 0x26:
        m.enabled = false;
        break;
    default:
        m.invalid_cmd = true;
        break;
    }
    if (tx.size() >= 2)
        fpga_trace(m, "cmd %02X %02X", cmd, tx[1]);
    else
        fpga_trace(m, "cmd %02X", cmd);
}

void fpga_model_transfer(fpga_model_t &m, const std::vector<uint8_t> &tx, std::vector<uint8_t> &rx,
                         bool jtag_en_high)
{
    rx.assign(tx.size(), 0xFF);
    switch (m.miso) {
    case FPGA_MISO_FF:
        return;
    case FPGA_MISO_ZERO:
        rx.assign(tx.size(), 0x00);
        return;
    case FPGA_MISO_LOOP:
        rx = tx;
        return;
    case FPGA_MISO_FLAKY:
        rx = tx;
        if (!rx.empty())
            rx.back() ^= 0x10;
        return;
    }
    if (tx.empty() || m.in_reset || jtag_en_high)
        return;
    if (tx.size() == sizeof fpga_sspi_key && std::equal(tx.begin(), tx.end(), fpga_sspi_key)) {
        m.keys++;
        fpga_trace(m, "key");
        if (!(m.fail & FPGA_FAIL_KEY))
            m.activated = true;
        return;
    }
    if (!m.activated || m.port_released) {
        if (tx[0] != 0xF0)
            fpga_trace(m, "ignored %02X", tx[0]);
        return;
    }
    fpga_command(m, tx, rx);
}
