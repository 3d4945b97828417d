// Picture decoding: sniffing, header probes, PNG and JPEG decoding to BGRA, the size
// checks on crafted headers, truncated files, and software scaling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "image_decode.h"
#include "image_scale.h"
#include "picture_files.h"

#include <png.h>

struct ImageFiles : testing::Test {
    std::string dir;
    void SetUp() override { dir = picture_temp_dir(); }
    void TearDown() override { picture_remove_dir(dir); }
    std::string path(const char *name) { return dir + "/" + name; }
};

static std::vector<uint8_t> bgra(std::initializer_list<uint32_t> argb)
{
    std::vector<uint8_t> out;
    for (uint32_t c : argb) {
        out.push_back(c & 0xFF);
        out.push_back((c >> 8) & 0xFF);
        out.push_back((c >> 16) & 0xFF);
        out.push_back(c >> 24);
    }
    return out;
}

// Decodes path with the decoder for its type; the pixels, or empty on failure.
static std::vector<uint8_t> decode(const std::string &path, int *w = nullptr, int *h = nullptr)
{
    uint8_t *px = nullptr;
    int pw = 0, ph = 0;
    int type = image_sniff(path.c_str());
    int rc = type == IMAGE_TYPE_PNG    ? image_decode_png(path.c_str(), &px, &pw, &ph)
             : type == IMAGE_TYPE_JPEG ? image_decode_jpeg(path.c_str(), &px, &pw, &ph)
                                       : -1;
    if (rc < 0)
        return {};
    std::vector<uint8_t> out(px, px + (size_t)pw * ph * 4);
    free(px);
    if (w)
        *w = pw;
    if (h)
        *h = ph;
    return out;
}

static int count_in(const std::string &s, const std::string &what)
{
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        n++;
    return n;
}

// Patches the IHDR size of a PNG file written by libpng (the chunk follows the
// signature) and its CRC.
static void png_patch_size(std::vector<uint8_t> &b, uint32_t w, uint32_t h)
{
    static const uint8_t ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    ASSERT_EQ(memcmp(b.data() + 8, ihdr, sizeof(ihdr)), 0);
    for (int i = 0; i < 4; i++) {
        b[16 + i] = (w >> (24 - 8 * i)) & 0xFF;
        b[20 + i] = (h >> (24 - 8 * i)) & 0xFF;
    }
    uint32_t crc = crc32(0, b.data() + 12, 17);
    for (int i = 0; i < 4; i++)
        b[29 + i] = (crc >> (24 - 8 * i)) & 0xFF;
}

// Patches the size fields of a JPEG's SOF0 segment.
static void jpeg_patch_size(std::vector<uint8_t> &b, uint16_t w, uint16_t h)
{
    for (size_t i = 2; i + 9 < b.size(); i++) {
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = h >> 8;
            b[i + 6] = h & 0xFF;
            b[i + 7] = w >> 8;
            b[i + 8] = w & 0xFF;
            return;
        }
    }
    ADD_FAILURE() << "no SOF0";
}

TEST_F(ImageFiles, SniffByLeadingBytes)
{
    const struct {
        std::vector<uint8_t> head;
        int type;
    } cases[] = {
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, IMAGE_TYPE_PNG},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'}, IMAGE_TYPE_JPEG},
        {{0xFF, 0xD8, 0xFF, 0xDB, 0, 0, 0, 0, 1}, IMAGE_TYPE_JPEG},
        {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, IMAGE_TYPE_OTHER},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, IMAGE_TYPE_OTHER}, // 7 bytes
        {{0xFF, 0xD8, 0xFE, 0, 0, 0, 0, 0}, IMAGE_TYPE_OTHER},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x00}, IMAGE_TYPE_OTHER},
    };
    for (const auto &c : cases) {
        picture_write(path("f"), c.head);
        EXPECT_EQ(image_sniff(path("f").c_str()), c.type) << c.head.size();
    }
    EXPECT_EQ(image_sniff(path("missing").c_str()), IMAGE_TYPE_OTHER);
}

TEST_F(ImageFiles, PngColourTypesDecodeToOpaqueOrAlphaBgra)
{
    const struct {
        const char *what;
        int w, h, color, depth;
        std::vector<uint8_t> samples, palette, trns;
        std::vector<uint8_t> expect;
        bool interlaced;
    } cases[] = {
        {"rgb8", 2, 1, PNG_COLOR_TYPE_RGB, 8, {10, 20, 30, 200, 100, 50}, {}, {}, bgra({0xFF0A141E, 0xFFC86432}), false},
        {"rgba8", 1, 2, PNG_COLOR_TYPE_RGBA, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {}, bgra({0x04010203, 0x08050607}), false},
        {"grey4", 2, 1, PNG_COLOR_TYPE_GRAY, 4, {0x5A}, {}, {}, bgra({0xFF555555, 0xFFAAAAAA}), false},
        {"grey1", 3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}, {}, {}, bgra({0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF}), false},
        {"grey-alpha", 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 9}, {}, {}, bgra({0x094D4D4D}), false},
        {"rgb16", 1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x99, 0x34, 0x99, 0x56, 0x99}, {}, {}, bgra({0xFF123456}), false},
        {"palette+tRNS", 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {1, 0}, {255, 0, 0, 0, 255, 0}, {128},
         bgra({0xFF00FF00, 0x80FF0000}), false},
        {"interlaced", 3, 3, PNG_COLOR_TYPE_GRAY, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, {},
         bgra({0xFF000000, 0xFF010101, 0xFF020202, 0xFF030303, 0xFF040404, 0xFF050505, 0xFF060606, 0xFF070707,
               0xFF080808}),
         true},
        {"palette", 2, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x10}, {0, 0, 255, 9, 8, 7}, {}, bgra({0xFF0000FF, 0xFF090807}), false},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(picture_write_png(path("p.png"), c.w, c.h, c.color, c.depth, c.samples, c.palette, c.trns,
                                    c.interlaced),
                  0);
        int w = 0, h = 0;
        EXPECT_EQ(decode(path("p.png"), &w, &h), c.expect) << c.what;
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
    }
}

// 200, 100, 40 in each stored form: RGB; CMYK inverted as Adobe files keep it (the
// colour scaled by K, 200 / 255 here), also as YCCK; CMYK plain (the complements).
TEST_F(ImageFiles, JpegDecodesToBgraWithOpaqueAlpha)
{
    struct {
        const char *what;
        std::vector<uint8_t> sample;
        int form;
    } cases[] = {
        {"rgb", {200, 100, 40}, 0},
        {"adobe cmyk", {255, 128, 51, 200}, PICTURE_CMYK_ADOBE},
        {"ycck", {255, 128, 51, 200}, PICTURE_YCCK},
        {"plain cmyk", {0, 127, 204, 55}, PICTURE_CMYK_PLAIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> samples;
        for (int i = 0; i < 16 * 8; i++)
            samples.insert(samples.end(), c.sample.begin(), c.sample.end());
        ASSERT_EQ(picture_write_jpeg(path("p.jpg"), 16, 8, samples, (int)c.sample.size(), c.form), 0);
        int w = 0, h = 0;
        std::vector<uint8_t> px = decode(path("p.jpg"), &w, &h);
        ASSERT_EQ(px.size(), 16u * 8 * 4);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);
        for (size_t i = 0; i < px.size(); i += 4) {
            EXPECT_NEAR(px[i], 40, 3);
            EXPECT_NEAR(px[i + 1], 100, 3);
            EXPECT_NEAR(px[i + 2], 200, 3);
            ASSERT_EQ(px[i + 3], 255);
        }
    }
}

TEST_F(ImageFiles, GreyJpegBecomesGreyBgra)
{
    ASSERT_EQ(picture_write_jpeg(path("g.jpg"), 8, 8, std::vector<uint8_t>(64, 77), 1), 0);
    std::vector<uint8_t> px = decode(path("g.jpg"));
    ASSERT_EQ(px.size(), 8u * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        EXPECT_NEAR(px[i], 77, 2);
        EXPECT_EQ(px[i], px[i + 1]);
        EXPECT_EQ(px[i], px[i + 2]);
        ASSERT_EQ(px[i + 3], 255);
    }
}

TEST_F(ImageFiles, OversizedHeadersAreRefusedBeforeAnyBuffer)
{
    testing::internal::CaptureStdout();
    ASSERT_EQ(picture_write_png(path("p.png"), 4, 4, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(48, 9)), 0);
    std::vector<uint8_t> png = picture_read(path("p.png"));
    for (auto size : {std::make_pair(9000u, 4u), std::make_pair(8000u, 5000u), std::make_pair(0x7FFFFFFFu, 0x7FFFFFFFu)}) {
        png_patch_size(png, size.first, size.second);
        picture_write(path("big.png"), png);
        EXPECT_TRUE(decode(path("big.png")).empty()) << size.first << "x" << size.second;
    }
    png_patch_size(png, 8000, 5000);
    picture_write(path("area.png"), png);

    std::vector<uint8_t> rgb(16 * 16 * 3, 128);
    ASSERT_EQ(picture_write_jpeg(path("p.jpg"), 16, 16, rgb), 0);
    std::vector<uint8_t> jpg = picture_read(path("p.jpg"));
    jpeg_patch_size(jpg, 8193, 2);
    picture_write(path("wide.jpg"), jpg);
    EXPECT_TRUE(decode(path("wide.jpg")).empty());
    jpeg_patch_size(jpg, 8000, 5000);
    picture_write(path("area.jpg"), jpg);
    EXPECT_TRUE(decode(path("area.jpg")).empty());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_in(log, "[THUMB] picture size 8000x5000 refused\n"), 2) << log;
    EXPECT_NE(log.find("[THUMB] picture size 8193x2 refused\n"), std::string::npos) << log;

    int w = 0, h = 0; // a probe reports the header's size without decoding
    EXPECT_EQ(image_probe_size(path("area.png").c_str(), &w, &h), 0);
    EXPECT_EQ(w, 8000);
    EXPECT_EQ(h, 5000);
    EXPECT_EQ(image_probe_size(path("area.jpg").c_str(), &w, &h), 0);
    EXPECT_EQ(w, 8000);
    EXPECT_EQ(h, 5000);
}

TEST_F(ImageFiles, ChunkLengthsPastTheLimitAreRefusedBeforeAnyBuffer)
{
    // A 3x3 picture whose text chunk claims 0x5B000025 bytes: the reader must refuse the
    // length instead of allocating 1.5 GB for it (found by fuzzing the size checks).
    static const uint8_t file[] = {
        0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R',
        0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x08, 0x00, 0x00, 0x00, 0x00, 0x73, 0x43, 0xEA,
        0x63, 0x5B, 0x00, 0x00, 0x25, 't',  'E',  'X',  't',  'd',  'a',  't',  'e',  ':',  'm',  'o',
        'd',  'i',  'f',  'y',  0x00, '2',  '0',  '2',  '7',  0x00, 0x00, 0x00, 0x00, 'I',  'E',  'N',
        'D',  0xAE, 0x42, 0x60, 0x82};
    picture_write(path("text.png"), std::vector<uint8_t>(file, file + sizeof file));
    testing::internal::CaptureStdout();
    int w = 0, h = 0;
    EXPECT_EQ(image_probe_size(path("text.png").c_str(), &w, &h), -1);
    EXPECT_TRUE(decode(path("text.png")).empty());
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_in(log, "[THUMB] png allocation of 1526726694 bytes refused\n"), 2) << log;
}

TEST_F(ImageFiles, TruncatedFilesAreLoggedFailures)
{
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 64 * 64; i++)
        rgb.insert(rgb.end(), {(uint8_t)(i * 7), (uint8_t)(i * 3), (uint8_t)i});
    ASSERT_EQ(picture_write_jpeg(path("p.jpg"), 64, 64, rgb), 0);
    ASSERT_EQ(picture_write_png(path("p.png"), 64, 64, PNG_COLOR_TYPE_RGB, 8, rgb), 0);
    for (const char *name : {"p.jpg", "p.png"}) {
        std::vector<uint8_t> whole = picture_read(path(name));
        ASSERT_FALSE(decode(path(name)).empty()) << name;
        std::vector<uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
        picture_write(path(name), half);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(decode(path(name)).empty()) << name;
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(name[2] == 'j' ? "[THUMB] jpeg error: " : "[THUMB] png error: "), std::string::npos) << log;
    }
}

TEST_F(ImageFiles, ProbeReportsHeaderSizes)
{
    ASSERT_EQ(picture_write_png(path("p.png"), 3, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4, 5, 6}), 0);
    ASSERT_EQ(picture_write_jpeg(path("p.jpg"), 24, 9, std::vector<uint8_t>(24 * 9 * 3, 7)), 0);
    picture_write(path("p.gif"), {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0});
    int w = 0, h = 0;
    EXPECT_EQ(image_probe_size(path("p.png").c_str(), &w, &h), 0);
    EXPECT_EQ(w * 100 + h, 302);
    EXPECT_EQ(image_probe_size(path("p.jpg").c_str(), &w, &h), 0);
    EXPECT_EQ(w * 100 + h, 2409);
    EXPECT_EQ(image_probe_size(path("p.gif").c_str(), &w, &h), -1);
    picture_write(path("bad.jpg"), {0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0, 0});
    EXPECT_EQ(image_probe_size(path("bad.jpg").c_str(), &w, &h), -1);
}

TEST(ImageBufferSize, LimitsAndOverflow)
{
    const struct {
        int64_t w, h, limit;
        uint64_t max_px;
        int rc;
        uint64_t bytes;
    } cases[] = {
        {1920, 1080, 8192, IMAGE_MAX_PIXELS, 0, 8294400},
        {8192, 3906, 8192, IMAGE_MAX_PIXELS, 0, 8192ull * 3906 * 4},
        {8193, 1, 8192, IMAGE_MAX_PIXELS, -1, 0},
        {8192, 3907, 8192, IMAGE_MAX_PIXELS, -1, 0}, // 32,006,144 pixels
        {0, 10, 8192, IMAGE_MAX_PIXELS, -1, 0},
        {10, -1, 8192, IMAGE_MAX_PIXELS, -1, 0},
        // (2^31 - 1)^2 x 4 bytes overflow a 32-bit size
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, UINT64_MAX, sizeof(size_t) == 4 ? -1 : 0, 0x7FFFFFFFull * 0x7FFFFFFF * 4},
        {65536, 16384, 0x7FFFFFFF, UINT64_MAX, sizeof(size_t) == 4 ? -1 : 0, 1ull << 32},
    };
    for (const auto &c : cases) {
        size_t bytes = 0;
        EXPECT_EQ(image_buffer_size(c.w, c.h, c.limit, c.max_px, &bytes), c.rc) << c.w << "x" << c.h;
        if (c.rc == 0) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

TEST(ImageScale, NearestNeighbourPicksTheSourcePixels)
{
    std::vector<uint32_t> src(16);
    for (int i = 0; i < 16; i++)
        src[i] = 0xFF000000u | (uint32_t)((i % 4) << 8) | (uint32_t)(i / 4); // green = x, blue = y
    std::vector<uint32_t> dst(4);
    image_scale_soft((const uint8_t *)src.data(), 4, 4, (uint8_t *)dst.data(), 2, 2);
    EXPECT_EQ(dst, (std::vector<uint32_t>{src[0], src[2], src[8], src[10]})); // (0,0) (2,0) (0,2) (2,2)

    std::vector<uint32_t> up(8);
    image_scale_soft((const uint8_t *)src.data(), 2, 1, (uint8_t *)up.data(), 4, 2);
    EXPECT_EQ(up, (std::vector<uint32_t>{src[0], src[0], src[1], src[1], src[0], src[0], src[1], src[1]}));

    std::vector<uint32_t> one(3);
    image_scale_soft((const uint8_t *)src.data(), 4, 1, (uint8_t *)one.data(), 3, 1); // 0, 4/3, 8/3
    EXPECT_EQ(one, (std::vector<uint32_t>{src[0], src[1], src[2]}));
}
