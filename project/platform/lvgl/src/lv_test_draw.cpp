// Test helpers for drawing: a recording draw context, a capture of the flushed frame
// and its screenshot as PNG.
#include <cstring>
#include <png.h>

#include "lv_internal.h"
#include "lv_test.h"

static struct {
    bool recording;
    std::vector<lv_test_draw_rec_t> records;
    lv_draw_ctx_t sw; // the renderer the recording context passes calls on to
    bool capture;
    lv_coord_t frame_w, frame_h;
    std::vector<lv_color_t> frame;
} td;

static void record(lv_draw_ctx_t *ctx, const char *kind, const lv_area_t *area, lv_color_t color, lv_opa_t opa,
                   const char *text, const lv_font_t *font)
{
    lv_test_draw_rec_t r;
    r.kind = kind;
    r.area = *area;
    r.clip = *ctx->clip_area;
    r.color = color;
    r.opa = opa;
    r.text = text ? text : "";
    r.font = font;
    td.records.push_back(r);
}

static void rec_rect(lv_draw_ctx_t *ctx, const lv_draw_rect_dsc_t *dsc, const lv_area_t *coords)
{
    record(ctx, "rect", coords, dsc->bg_color, dsc->bg_opa, NULL, NULL);
    if(ctx->buf && td.sw.draw_rect) td.sw.draw_rect(ctx, dsc, coords);
}

static void rec_label(lv_draw_ctx_t *ctx, const lv_draw_label_dsc_t *dsc, const lv_area_t *coords, const char *txt)
{
    record(ctx, "label", coords, dsc->color, dsc->opa, txt, dsc->font);
    if(ctx->buf && td.sw.draw_label) td.sw.draw_label(ctx, dsc, coords, txt);
}

static void rec_img(lv_draw_ctx_t *ctx, const lv_draw_img_dsc_t *dsc, const lv_area_t *coords, const void *src)
{
    record(ctx, "img", coords, dsc->recolor, dsc->opa, NULL, NULL);
    if(ctx->buf && td.sw.draw_img) td.sw.draw_img(ctx, dsc, coords, src);
}

static void rec_line(lv_draw_ctx_t *ctx, const lv_draw_line_dsc_t *dsc, const lv_point_t *p1, const lv_point_t *p2)
{
    lv_area_t a = {p1->x, p1->y, p2->x, p2->y};
    record(ctx, "line", &a, dsc->color, dsc->opa, NULL, NULL);
    if(ctx->buf && td.sw.draw_line) td.sw.draw_line(ctx, dsc, p1, p2);
}

static void make_recording(lv_draw_ctx_t *ctx)
{
    _lv_draw_sw_ctx_init(&td.sw);
    ctx->draw_rect = rec_rect;
    ctx->draw_label = rec_label;
    ctx->draw_img = rec_img;
    ctx->draw_line = rec_line;
}

// Called for each band's draw context before drawing.
void _lv_test_band_ctx(lv_draw_ctx_t *ctx)
{
    if(td.recording) make_recording(ctx);
}

// Called for each band before it is flushed.
void _lv_test_band_flushed(lv_disp_t *disp, const lv_area_t *area, const lv_color_t *px)
{
    if(!td.capture || disp != lv_disp_get_default()) return;
    lv_coord_t w = lv_disp_get_hor_res(disp), h = lv_disp_get_ver_res(disp);
    if(w != td.frame_w || h != td.frame_h) {
        td.frame_w = w;
        td.frame_h = h;
        td.frame.assign((size_t)w * h, lv_color_t{});
    }
    lv_coord_t aw = lv_area_get_width(area);
    for(lv_coord_t y = LV_MAX(area->y1, 0); y <= area->y2 && y < h; y++) {
        for(lv_coord_t x = LV_MAX(area->x1, 0); x <= area->x2 && x < w; x++)
            td.frame[(size_t)y * w + x] = px[(size_t)(y - area->y1) * aw + (x - area->x1)];
    }
}

void lv_test_draw_record(bool on) { td.recording = on; }
const std::vector<lv_test_draw_rec_t> &lv_test_draw_records(void) { return td.records; }
void lv_test_draw_records_clear(void) { td.records.clear(); }

void lv_test_recording_ctx_init(lv_draw_ctx_t *ctx, const lv_area_t *clip)
{
    *ctx = lv_draw_ctx_t{};
    make_recording(ctx);
    ctx->clip_area = clip;
}

void lv_test_frame_capture(bool on)
{
    td.capture = on;
    if(!on) {
        td.frame.clear();
        td.frame_w = td.frame_h = 0;
    }
}

lv_color_t lv_test_frame_px(lv_coord_t x, lv_coord_t y)
{
    if(x < 0 || y < 0 || x >= td.frame_w || y >= td.frame_h) return lv_color_t{};
    return td.frame[(size_t)y * td.frame_w + x];
}

int lv_test_screenshot_png(const char *path)
{
    if(td.frame.empty()) return -1;
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)td.frame_w;
    image.height = (png_uint_32)td.frame_h;
    image.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&image, path, 0, td.frame.data(), 0, NULL) ? 0 : -1;
}

uint32_t lv_test_img_cache_invalidations(void) { return _lv_img_cache_invalidations(); }
