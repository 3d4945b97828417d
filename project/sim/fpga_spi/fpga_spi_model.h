// The simulated FPGA's slave-SPI configuration port: activation key, IDCODE, USERCODE,
// status register, busy checks, refresh, enable, erase, bitstream burst and program done,
// with the MISO faults and failures a test can ask for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#define FPGA_SIM_IDCODE 0x010F1043u

enum fpga_miso_mode { FPGA_MISO_NORMAL, FPGA_MISO_FF, FPGA_MISO_ZERO, FPGA_MISO_LOOP, FPGA_MISO_FLAKY };

// Failures a test can switch on (bit set).
enum fpga_fail_bits {
    FPGA_FAIL_SETUP = 1, // mode, word size and clock set-up refused (EINVAL)
    FPGA_FAIL_XFER = 2,  // every transfer fails (EIO)
    FPGA_FAIL_KEY = 4,   // the activation key is not recognised
    FPGA_FAIL_BUSY = 8,  // busy checks answer busy for ever
    FPGA_FAIL_ABORT = 16, // after the erase the port goes silent (MISO 0xFF)
    FPGA_FAIL_CRC = 32,  // a bitstream burst ends with a CRC error
    FPGA_FAIL_POST = 64, // every transfer after a bitstream burst fails (EIO)
};

struct fpga_model_t {
    // Settings.
    uint32_t idcode;
    uint32_t usercode;
    int miso;
    unsigned fail;
    bool design_releases_sspi; // the loaded design has SLAVE_SPI_PORT disabled
    int erase_busy_polls;
    // Configuration state.
    bool in_reset;  // PROGRAMN held low
    bool activated; // key seen since the last PROGRAMN pulse
    bool enabled;   // ISC_ENABLE given
    bool erased;
    bool burst_ok;
    bool burst_seen; // a burst went out since power-on
    bool done, failed, invalid_cmd, port_released;
    unsigned bse;
    int busy_left;
    std::vector<uint8_t> sram;  // the bitstream the FPGA runs
    std::vector<uint8_t> flash; // what a PROGRAMN pulse or LSC_REFRESH loads
    unsigned keys, pulses;
    std::vector<std::string> trace; // one line per event, drained by the peer
};

extern const uint8_t fpga_sspi_key[5];

// Power-on state with default settings.
void fpga_model_reset(fpga_model_t &m);
// PROGRAMN driven to level (0 holds the FPGA in reset, 1 reloads it from flash).
void fpga_model_programn(fpga_model_t &m, int level);
// One full-duplex transfer; rx gets tx.size() bytes.
void fpga_model_transfer(fpga_model_t &m, const std::vector<uint8_t> &tx, std::vector<uint8_t> &rx,
                         bool jtag_en_high);
// The 64-bit status register.
uint64_t fpga_model_status(const fpga_model_t &m);
