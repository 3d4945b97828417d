// Test view of the media framework stand-in: which objects exist, the counters
// of frames made, encoded and dropped, and the synthetic source's fixed colours.
#pragma once
#include "rk_common.h"

typedef struct {
    int sys_ready;
    int vi_attr_set, vi_enabled;           // pipe 8, channel 0
    int vpss_created, vpss_chn_attr_set, vpss_chn_enabled, vpss_started; // group 0, channel 0
    int venc_created, venc_receiving;      // channel 0
    int binds;                             // bindings in place
    int bind_vi_vpss, bind_vpss_venc;      // the recorder's two bindings
} rk_stub_state_t;

typedef struct {
    unsigned long long vi_frames;          // frames the source produced
    unsigned long long venc_encoded;       // frames encoded on channel 0
    unsigned long long venc_dropped_input; // frames the encoder had no room for
    unsigned long long venc_dropped_stream;// packs lost to a full stream buffer
} rk_stub_stats_t;

void rk_stub_state(rk_stub_state_t *st);
void rk_stub_stats(rk_stub_stats_t *st);

// The synthetic source's centre square (a fixed colour, R, G, B) and its size.
#define RK_STUB_SQUARE_R 32
#define RK_STUB_SQUARE_G 160
#define RK_STUB_SQUARE_B 224
#define RK_STUB_SQUARE_SIZE 240

// A muxer of the stand-in opened or closed a stream in this process: while none is
// open, frames that reach an encoder through a binding are not encoded (filler-data
// P packs take their place), but for the first two GOPs after the start of receiving
// or an IDR request.
void rk_stub_stream_open(void);
void rk_stub_stream_close(void);
