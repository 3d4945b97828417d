// Raw frame dump under REC_DUMP_RAW: three scaler frames written as their luma and
// interleaved chroma planes when the encoder thread starts.
#include "rec_log.h"
#include "rec_pipe.h"

#include "rk_mpi.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

enum { REC_DUMP_FRAMES = 3, REC_DUMP_TIMEOUT_MS = 2000 };

// Writes rows of width bytes, stride apart, to path; 0 or -1.
static int rec_dump_plane(const char *path, const uint8_t *data, int width, int rows, int stride)
{
    FILE *f = fopen(path, "wbe");
    if (!f) {
        rec_err(REC_TAG_PIPE, "dump: cannot write %s: %s\n", path, strerror(errno));
        return -1;
    }
    int ok = 1;
    for (int r = 0; r < rows && ok; r++)
        ok = fwrite(data + (size_t)r * stride, 1, (size_t)width, f) == (size_t)width;
    if (fclose(f) != 0 || !ok) {
        rec_err(REC_TAG_PIPE, "dump: cannot write %s: %s\n", path, strerror(errno));
        return -1;
    }
    rec_log(REC_TAG_PIPE, "dump: wrote %s\n", path);
    return 0;
}

void rec_dump_raw(const char *dir)
{
    rec_log(REC_TAG_PIPE, "=== RAW FRAME DUMP ENABLED (dir=%s) ===\n", dir);
    for (int i = 0; i < REC_DUMP_FRAMES; i++) {
        VIDEO_FRAME_INFO_S frame;
        memset(&frame, 0, sizeof frame);
        RK_S32 ret = RK_MPI_VPSS_GetChnFrame(0, 0, &frame, REC_DUMP_TIMEOUT_MS);
        if (ret != RK_SUCCESS) {
            rec_err(REC_TAG_PIPE, "dump: VPSS GetChnFrame[%d] failed: %#x\n", i, ret);
            continue;
        }
        const VIDEO_FRAME_S &v = frame.stVFrame;
        const int w = (int)v.u32Width, h = (int)v.u32Height, stride = (int)v.u32VirWidth;
        const uint8_t *y = (const uint8_t *)RK_MPI_MB_Handle2VirAddr(v.pMbBlk);
        char path[512];
        snprintf(path, sizeof path, "%s/frame_%d_%dx%d_y.bin", dir, i, w, h);
        rec_dump_plane(path, y, w, h, stride);
        snprintf(path, sizeof path, "%s/frame_%d_%dx%d_uv.bin", dir, i, w / 2, h / 2);
        rec_dump_plane(path, y + (size_t)stride * v.u32VirHeight, (w / 2) * 2, h / 2, stride);
        RK_MPI_VPSS_ReleaseChnFrame(0, 0, &frame);
    }
    rec_log(REC_TAG_PIPE, "=== RAW FRAME DUMP DONE ===\n");
}
