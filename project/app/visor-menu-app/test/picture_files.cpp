// Test pictures written with libpng and libjpeg.
#include "picture_files.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

// Writes PNG and JPEG pictures from raw samples, and reads, writes and cleans up the files around
// them. Both encoders take tightly packed rows, top row first, and return -1 when the file cannot
// be opened. picture_read and picture_write move whole files as bytes, so a test can alter an
// encoded picture in between.
int picture_write_png(const std::string &path, int width, int height, int color_type, int bit_depth,
                      const std::vector<uint8_t> &samples, const std::vector<uint8_t> &palette,
                      const std::vector<uint8_t> &trns, bool interlaced)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a failure in any later call releases the
    // structures and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return -1;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, bit_depth, color_type, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, (png_const_colorp)palette.data(), (int)(palette.size() / 3));
    if (!trns.empty())
        png_set_tRNS(png, info, trns.data(), (int)trns.size(), nullptr);
    png_write_info(png, info);
    // Adam7 takes 7 passes, and each is given all the rows again; libpng picks the pixels it
    // needs.
    int passes = interlaced ? png_set_interlace_handling(png) : 1;
    // Derived from the data, so packed samples work: 20 bytes over 4 rows give 5 per row. height
    // must not be 0.
    size_t stride = samples.size() / height;
    for (int pass = 0; pass < passes; pass++)
        for (int y = 0; y < height; y++)
            png_write_row(png, samples.data() + y * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return 0;
}

int picture_write_jpeg(const std::string &path, int width, int height, const std::vector<uint8_t> &rgb,
                       int components, int cmyk_form)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space and also set the stored colour space and Adobe marker,
    // so the CMYK choices below have to come after.
    jpeg_set_defaults(&c);
    if (components == 4 && cmyk_form == PICTURE_YCCK)
        jpeg_set_colorspace(&c, JCS_YCCK);
    if (components == 4 && cmyk_form == PICTURE_CMYK_PLAIN)
        c.write_Adobe_marker = FALSE;
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The library advances next_scanline with each row written; at row 2 of a 10-pixel RGB
        // picture the offset is 60.
        JSAMPROW row = (JSAMPROW)rgb.data() + c.next_scanline * width * components;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
    return 0;
}

std::vector<uint8_t> picture_read(const std::string &path)
{
    std::vector<uint8_t> out;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    int c;
    while ((c = fgetc(f)) != EOF)
        out.push_back((uint8_t)c);
    fclose(f);
    return out;
}

void picture_write(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string picture_temp_dir()
{
    // mkdtemp fills in the X's in place, so this must be a writable array. On failure the result
    // is empty, which picture_remove_dir ignores.
    char tmpl[] = "/tmp/menu_pictures.XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

void picture_remove_dir(const std::string &dir)
{
    if (!dir.empty())
        (void)!system(("rm -rf '" + dir + "'").c_str());
}
