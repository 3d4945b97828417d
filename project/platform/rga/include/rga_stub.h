// Test view of the 2D copier stand-in: how many jobs ran and how many buffers are
// still imported.
#pragma once

typedef struct {
    unsigned long processed;  // improcess jobs done
    unsigned long copied;     // imcopy jobs done
    unsigned long resized;    // imresize jobs done
    int imported;             // handles not yet released
} rga_stub_stats_t;

void rga_stub_stats(rga_stub_stats_t *st);
void rga_stub_reset(void);
