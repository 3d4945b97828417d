// ESP8285 ROM loader replies: SLIP bytes from the loader fed to the decoder (the first
// input byte sets how much of a frame is kept), each frame checked as a reply. A frame
// decoded whole is encoded again and must decode to the same bytes.
#include "esp_ota.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    slip_decoder_t dec, again;
    slip_decoder_reset(&dec, (size_t)data[0] * 16);
    for (size_t i = 1; i < size; i++) {
        if (!slip_decoder_feed(&dec, data[i]))
            continue;
        if (dec.len == 0 || dec.len > dec.keep)
            abort();
        uint8_t status, err;
        if (dec.len >= 2)
            esp_rom_reply_check(dec.buf, dec.len, dec.buf[1], &status, &err);
        std::vector<uint8_t> wire = slip_encode(dec.buf, dec.len);
        slip_decoder_reset(&again, sizeof again.buf);
        size_t frames = 0;
        for (uint8_t b : wire)
            frames += (size_t)slip_decoder_feed(&again, b);
        if (frames != 1 || again.len != dec.len || memcmp(again.buf, dec.buf, dec.len) != 0)
            abort();
    }
    return 0;
}
