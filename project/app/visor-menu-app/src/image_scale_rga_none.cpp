// The 2D copier's scaling where the build has no copier: it always declines, so the
// software path scales.
#include "image_scale.h"

int image_scale_rga(const uint8_t *, int, int, uint8_t *, int, int) { return -1; }
