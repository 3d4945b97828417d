// About page: the three cards for each product kind from the factory files (the one
// factory_init writes and hand-written ones), vendor storage and the firmware files, with
// a device-control daemon that answers GET_VERSION and GET_DEVICE_ID and without its
// socket; device ids checked byte by byte; the factory file lookup; scrolling.
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "devctl_client.h"
#include "fake_server.h"
#include "fw_info.h"
#include "fonts.h"
#include "label_check.h"
#include "lang.h"
#include "page_about.h"
#include "lv_test.h"
#include "pages.h"
#include "page_bench.h"
#include "testkit.h"
#include "vendor_storage.h"

#define CONF1 "/factory/factory1/factory1.conf"
#define CONF2 "/factory/factory1.conf"
#define VERSION_FILE "/tmp/pages3_version.txt"
#define MODEL_FILE "/tmp/pages3_model.txt"

typedef std::vector<std::string> card_t; // title, model, version, sn

static void conf_clear()
{
    unlink(CONF1);
    unlink(CONF2);
}

static void conf_write(const char *path, const std::string &text)
{
    mkdir("/factory/factory1", 0755);
    unlink(path);
    ASSERT_EQ(tk_write_file(path, text), 0);
}

// The firmware files the page reads: "" leaves a file out.
static void firmware(const char *version, const char *model)
{
    unlink(VERSION_FILE);
    unlink(MODEL_FILE);
    if (*version)
        tk_write_file(VERSION_FILE, version);
    if (*model)
        tk_write_file(MODEL_FILE, model);
    static const char *const versions[] = {VERSION_FILE, nullptr};
    static const char *const models[] = {MODEL_FILE, nullptr};
    fwinfo_load(versions, models);
}

static std::string reply_bytes(int32_t result, const void *payload, size_t n)
{
    devctl_response_t r{};
    r.result = result;
    memcpy(r.msg, payload, n);
    return std::string((const char *)&r, sizeof r);
}

// Version and device-id replies as the module's unit strings come: blank-padded products,
// NUL-padded ids filling all 16 bytes when they are that long.
static void queue_link(fake_server_t *srv, int32_t version_result, const char *air_id, const char *ground_id)
{
    devctl_version_t v;
    v.air_fw = 3;
    v.ground_fw = 5;
    memcpy(v.air_product, "QM-AIR    ", 10);
    memcpy(v.ground_product, "  QM-GND  ", 10);
    std::string version = reply_bytes(version_result, &v, sizeof v);
    fake_server_queue_reply(srv, version.data(), version.size());
    devctl_device_id_t ids{};
    memcpy(ids.air_device_id, air_id, strnlen(air_id, 16));
    memcpy(ids.ground_device_id, ground_id, strnlen(ground_id, 16));
    std::string id = reply_bytes(0, &ids, sizeof ids);
    fake_server_queue_reply(srv, id.data(), id.size());
}

// "Transmitter" is wider than the card title's 160 pixels in font_large: it shows whole in a
// smaller slot.
#define TX_TITLE "Transmitter"

class PageAbout : public ::testing::Test {
protected:
    static void TearDownTestSuite() { page_bench_stop(); }
    void SetUp() override
    {
        conf_clear();
        unlink(DEVCTL_SOCK_PATH);
        fwinfo_load(FWINFO_VERSION_FILES, FWINFO_MODEL_FILES); // the board's: V1.00.00, QM3D
        ASSERT_EQ(vq_vendor_write_device_sn("GG2026X0001"), 0);
        page_bench_screen_start();
    }
    void TearDown() override
    {
        page_bench_screen_stop();
        stop();
    }
    // A fresh daemon on the socket path, with no requests recorded.
    void serve()
    {
        stop();
        server.reset(new fake_server_t);
        ASSERT_EQ(fake_server_start(server.get(), DEVCTL_SOCK_PATH, DEVCTL_REQUEST_SIZE), 0);
    }
    void stop()
    {
        if (server)
            fake_server_stop(server.get());
        server.reset();
    }
    // The event numbers of the requests the daemon received.
    std::vector<uint32_t> events()
    {
        std::vector<uint32_t> ev;
        for (const std::string &req : fake_server_requests(server.get())) {
            devctl_request_t r{};
            memcpy(&r, req.data(), std::min(req.size(), sizeof r));
            ev.push_back(r.event_type);
        }
        return ev;
    }
    // The cards as shown, in order: each card's label texts title, model, version, sn.
    static std::vector<card_t> cards()
    {
        std::vector<card_t> out;
        lv_obj_t *title = lv_test_find_by_text(page_bench_container(), "About");
        if (!title)
            return out;
        lv_obj_t *list = lv_obj_get_child(lv_obj_get_parent(lv_obj_get_parent(title)), 1);
        for (uint32_t i = 0; list && i < lv_obj_get_child_cnt(list); i++) {
            std::vector<std::string> texts;
            lv_obj_t *card = lv_obj_get_child(list, (int32_t)i);
            for (uint32_t j = 0; j < lv_obj_get_child_cnt(card); j++) {
                lv_obj_t *child = lv_obj_get_child(card, (int32_t)j);
                if (lv_obj_check_type(child, &lv_label_class))
                    texts.push_back(lv_label_get_text(child));
            }
            EXPECT_EQ(texts.size(), 7u);
            if (texts.size() == 7) {
                EXPECT_EQ(texts[1], "Model:");
                EXPECT_EQ(texts[3], "Version:");
                EXPECT_EQ(texts[5], "SN:");
                out.push_back({texts[0], texts[2], texts[4], texts[6]});
            }
        }
        return out;
    }
    std::unique_ptr<fake_server_t> server;
};

// Each card brought into view in each language at the three panel sizes: the page title,
// each card's title, captions and values show whole inside the card, in a smaller font slot
// where needed (dots only where even font_caption is too wide, never in a value, not even
// in a 16-character serial number); the three titles in one font, the captions in one and
// the values in one; Chinese, Japanese and Korean titles on one line, the others wrapped
// between words at most; each caption and value on its one line; and no two texts of a
// card overlap.
TEST_F(PageAbout, CardTitlesAreWholeInEveryLanguage)
{
    const char *serial = "QM3DG24122500017";
    ASSERT_EQ(vq_vendor_write_device_sn(serial), 0);
    const int titles[3] = {119, 121, 120}; // goggles: Goggles, Receiver, Transmitter
    const lv_coord_t sizes[3][2] = {{1920, 1080}, {1600, 900}, {1280, 720}};
    for (const auto &size : sizes) {
        page_bench_screen_stop();
        page_bench_screen_start(size[0], size[1]);
        for (int32_t lang = 0; lang < LANG_COUNT; lang++) {
            SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) + " " + lang_name(lang));
            bool one_line = !lang_is_latin(lang);
            page_bench_language(lang);
            const lv_font_t *smallest = fonts_slots().font_caption;
            lv_obj_t *root = page_bench_open(page_about_get());
            lv_obj_t *column = lv_obj_get_child(root, 0);
            lv_obj_t *title_bar = lv_obj_get_child(column, 0);
            lv_obj_t *page_title = lv_obj_get_child(title_bar, 0);
            EXPECT_EQ("", label_whole_fault(page_title, title_bar, lang_text(118), one_line, smallest));
            lv_obj_t *list = lv_obj_get_child(column, 1);
            const lv_font_t *fonts[3] = {}; // title, caption, value
            for (int32_t i = 0; i < 3; i++) {
                if (i > 0)
                    page_bench_keys("D");
                lv_obj_t *card = lv_obj_get_child(list, i);
                lv_obj_t *title = lv_obj_get_child(card, 0);
                EXPECT_EQ("", label_whole_fault(title, card, lang_text(titles[i]), one_line, smallest));
                const lv_font_t *title_font = lv_obj_get_style_text_font(title, LV_PART_MAIN);
                EXPECT_EQ(title_font, fonts[0] ? fonts[0] : title_font) << lang_text(titles[i]);
                fonts[0] = title_font;
                const std::string lines[6] = {lang_text(122), "QM3D", lang_text(123), "V1.00.00", "SN:", serial};
                for (int32_t j = 0; j < 6; j++) {
                    lv_obj_t *label = lv_obj_get_child(card, 2 + j);
                    std::string full = i > 0 && j % 2 == 1 ? "--" : lines[j]; // the link cards without the daemon
                    EXPECT_EQ("", label_whole_fault(label, card, full, true, smallest));
                    const lv_font_t *font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
                    EXPECT_EQ(lv_font_get_line_height(font), lv_obj_get_height(label)) << lv_label_get_text(label);
                    EXPECT_EQ(font, fonts[1 + j % 2] ? fonts[1 + j % 2] : font) << full;
                    fonts[1 + j % 2] = font;
                    if (j % 2 == 1) {
                        EXPECT_EQ(lv_label_get_long_mode(label), LV_LABEL_LONG_CLIP) << full;
                    }
                }
                EXPECT_EQ("", overlap_fault(card));
            }
            page_bench_keys("X");
            page_bench_container_clean();
        }
    }
    page_bench_screen_stop();
    page_bench_screen_start();
}

TEST_F(PageAbout, CardsForEachProductKind)
{
    static const card_t NO_RX = {"Receiver", "--", "--", "--"}, NO_TX = {TX_TITLE, "--", "--", "--"};
    static const card_t RX = {"Receiver", "QM-GND", "V5", "GND-42"}, TX = {TX_TITLE, "QM-AIR", "V3",
                                                                              "AIR0123456789ABC"};
    struct {
        const char *what;
        const char *conf_path; // null: the file factory_init writes
        const char *conf;
        const char *sn; // in vendor storage
        bool socket;
        std::vector<card_t> shown;
    } cases[] = {
        {"goggles from factory_init", nullptr, nullptr, "GG2026X0001", true,
         {{"Goggles", "QM3D", "V1.00.00", "GG2026X0001"}, RX, TX}},
        {"goggles, no daemon, serial from the file", nullptr, nullptr, "", false,
         {{"Goggles", "QM3D", "V1.00.00", "SN000000000"}, NO_RX, NO_TX}},
        {"transmitter, colon form in the second file", CONF2,
         "product_name: CONTROLLER unit\nproduct_model: QM-T1\nserial_number: TSN77\n", "", true,
         {{TX_TITLE, "QM-T1", "V3", "AIR0123456789ABC"}, RX, {"Goggles", "QM3D", "V1.00.00", "--"}}},
        {"transmitter without the daemon", CONF2,
         "product_name: CONTROLLER unit\nproduct_model: QM-T1\nserial_number: TSN77\n", "", false,
         {{TX_TITLE, "QM-T1", "V1.00.00", "TSN77"}, NO_RX, {"Goggles", "QM3D", "V1.00.00", "--"}}},
        {"receiver", CONF1, "product_name=Ground station\nproduct_model=QM-R2\n", "RX-SN-9", true,
         {{"Receiver", "QM-R2", "V5", "RX-SN-9"}, TX, {"Goggles", "QM3D", "V1.00.00", "--"}}},
        {"receiver without the daemon or a serial", CONF1, "product_name=Ground station\nproduct_model=QM-R2\n", "",
         false, {{"Receiver", "QM-R2", "V1.00.00", "--"}, NO_TX, {"Goggles", "QM3D", "V1.00.00", "--"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        conf_clear();
        if (c.conf_path)
            conf_write(c.conf_path, c.conf);
        else
            ASSERT_EQ(tk_sh("factory_init >/dev/null"), 0);
        ASSERT_EQ(vq_vendor_write_device_sn(c.sn), 0);
        if (c.socket) {
            serve();
            queue_link(server.get(), 0, "AIR0123456789ABC", "GND-42");
        }
        page_bench_open(page_about_get());
        EXPECT_EQ(cards(), c.shown);
        std::string log = page_bench_log();
        EXPECT_EQ(log.find("[ABOUT] vq_devctl socket missing, remote info unavailable\n") != std::string::npos,
                  !c.socket)
            << log;
        if (c.socket) {
            EXPECT_EQ(events(), (std::vector<uint32_t>{DEVCTL_EVT_GET_VERSION, DEVCTL_EVT_GET_DEVICE_ID}));
            EXPECT_EQ(log.find("[ABOUT] invalid"), std::string::npos) << log;
            stop();
        }
        page_bench_keys("E");
        EXPECT_FALSE(page_bench_page_open());
        page_bench_container_clean();
    }
}

TEST_F(PageAbout, FirmwareFilesAndFallbacks)
{
    ASSERT_EQ(tk_sh("factory_init >/dev/null"), 0);
    struct {
        const char *version, *model;
        card_t goggles;
    } cases[] = {
        {"VERSION=v2.150.7\n", "QM3D Pro\n", {"Goggles", "QM3D Pro", "V2.99.07", "GG2026X0001"}},
        {"beta\n", "--\n", {"Goggles", "LFP-RV1103B-V1.0", "beta", "GG2026X0001"}},
        {"", "", {"Goggles", "LFP-RV1103B-V1.0", "N/A", "GG2026X0001"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        firmware(c.version, c.model);
        page_bench_open(page_about_get());
        std::vector<card_t> shown = cards();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[0], c.goggles);
        page_bench_keys("X");
        page_bench_container_clean();
    }
}

// The system image's files as the board has them: the version from /etc/version when
// /oem/usr/share/version.txt is missing, the model from /etc/model.
TEST_F(PageAbout, GogglesFirmwareFromTheSystemImage)
{
    ASSERT_EQ(tk_sh("factory_init >/dev/null && mv /oem/usr/share/version.txt /tmp/version.txt.aside"), 0);
    fwinfo_load(FWINFO_VERSION_FILES, FWINFO_MODEL_FILES);
    page_bench_open(page_about_get());
    std::vector<card_t> shown = cards();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], (card_t{"Goggles", "QM3D", "V1.00.00", "GG2026X0001"}));
    page_bench_keys("X");
    EXPECT_EQ(tk_sh("mv /tmp/version.txt.aside /oem/usr/share/version.txt"), 0);
}

TEST_F(PageAbout, DeviceIdsAndFailedRequests)
{
    ASSERT_EQ(tk_sh("factory_init >/dev/null"), 0);
    struct {
        const char *what;
        const char *air, *ground; // bytes of the ids
        const char *air_shown, *ground_shown;
        const char *logged;
    } cases[] = {
        {"sixteen printable", "!~0123456789ABCD", "Z", "!~0123456789ABCD", "Z", nullptr},
        {"empty air id", "", "G1", "--", "G1", "[ABOUT] invalid air device id received\n"},
        {"blank inside", "AB CD", "G1", "--", "G1", "[ABOUT] invalid air device id received\n"},
        {"non-ASCII byte", "A1", "G\xc3\xa9", "A1", "--", "[ABOUT] invalid ground device id received\n"},
        {"control byte", "A1", "G\t1", "A1", "--", "[ABOUT] invalid ground device id received\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve();
        queue_link(server.get(), 0, c.air, c.ground);
        page_bench_open(page_about_get());
        std::vector<card_t> shown = cards();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_EQ(shown[1], (card_t{"Receiver", "QM-GND", "V5", c.ground_shown}));
        EXPECT_EQ(shown[2], (card_t{TX_TITLE, "QM-AIR", "V3", c.air_shown}));
        std::string log = page_bench_log();
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("[ABOUT]"), std::string::npos) << log;
        page_bench_keys("X");
        page_bench_container_clean();
        stop();
    }

    // The daemon refuses the version: no products or versions, the ids still shown.
    serve();
    queue_link(server.get(), -1, "AIR1", "GND1");
    page_bench_open(page_about_get());
    std::vector<card_t> shown = cards();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], (card_t{"Receiver", "--", "--", "GND1"}));
    EXPECT_EQ(shown[2], (card_t{TX_TITLE, "--", "--", "AIR1"}));
    EXPECT_NE(page_bench_log().find("[ABOUT] devctl_get_version_full failed\n"), std::string::npos);
    page_bench_keys("X");
    page_bench_container_clean();

    // A socket nobody answers on: both requests fail, the page still opens.
    stop();
    ASSERT_EQ(tk_write_file(DEVCTL_SOCK_PATH, ""), 0);
    page_bench_open(page_about_get());
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[ABOUT] devctl_get_version_full failed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[ABOUT] devctl_get_device_id failed\n"), std::string::npos) << log;
    shown = cards();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], (card_t{"Receiver", "--", "--", "--"}));
    unlink(DEVCTL_SOCK_PATH);
}

TEST_F(PageAbout, FactoryFileLookup)
{
    // fgets-style reading in 255-character pieces would take this line's tail for a line.
    std::string long_line = "#" + std::string(254, 'c') + "product_model=FROM_TAIL\n";
    conf_write(CONF1, "# product_name=Commented\n"
                      "\n"
                      "   product_name  =   Visor One  \n"
                      "product_names=Wrong key\n"
                      "serial_number=\n" +
                          long_line +
                          "region: " + std::string(80, 'r') + "\n");
    conf_write(CONF2, "serial_number=SECOND\nproduct_model:QM3D\nproduct_name=Ignored\n");
    struct {
        const char *key;
        int rc;
        std::string value;
    } cases[] = {
        {"product_name", 0, "Visor One"},    // trimmed, after a comment with the key
        {"serial_number", 0, "SECOND"},      // empty in the first file: the next one
        {"product_model", 0, "QM3D"},        // not from a long comment's tail
        {"region", 0, std::string(63, 'r')}, // at most 63 characters
        {"product", -1, ""},                 // keys match whole
        {"batch", -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        char out[ABOUT_TEXT_SIZE];
        EXPECT_EQ(about_conf_get(c.key, out), c.rc);
        EXPECT_EQ(out, c.value);
    }
    conf_clear();
    char out[ABOUT_TEXT_SIZE];
    EXPECT_EQ(about_conf_get("product_name", out), -1);
}

TEST_F(PageAbout, ScrollingStopsAtTheEnds)
{
    page_bench_open(page_about_get());
    page_bench_log();
    lv_obj_t *list = lv_obj_get_parent(lv_obj_get_parent(lv_test_find_by_text(page_bench_container(), "Receiver")));
    page_bench_keys("U");
    EXPECT_EQ(page_bench_log(), "");
    page_bench_keys("D");
    EXPECT_EQ(page_bench_log(), "[NAV] about: scroll[1]\n");
    EXPECT_GT(lv_obj_get_scroll_y(list), 0);
    page_bench_keys("DD");
    EXPECT_EQ(page_bench_log(), "[NAV] about: scroll[2]\n");
    lv_coord_t bottom = lv_obj_get_scroll_y(list);
    page_bench_keys("UU");
    EXPECT_EQ(page_bench_log(), "[NAV] about: scroll[1]\n[NAV] about: scroll[0]\n");
    EXPECT_EQ(lv_obj_get_scroll_y(list), 0);
    EXPECT_GT(bottom, 0);
    page_bench_keys("X");
    EXPECT_FALSE(page_bench_page_open());
}

// Runs last: the live vq_devctl and the simulated module stay up until the suite ends.
TEST_F(PageAbout, LinkCardsFromTheLiveDaemonAndModule)
{
    ASSERT_EQ(tk_sh("factory_init >/dev/null"), 0);
    ASSERT_EQ(0, page_bench_start());
    page_bench_open(page_about_get());
    // The module's products end in blanks and line breaks; both its ids carry control
    // bytes, so neither is shown.
    EXPECT_EQ(cards(), (std::vector<card_t>{{"Goggles", "QM3D", "V1.00.00", "GG2026X0001"},
                                            {"Receiver", "K4X7-GND", "V19", "--"},
                                            {TX_TITLE, "K4X7-AIR", "V17", "--"}}));
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[ABOUT] invalid air device id received\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[ABOUT] invalid ground device id received\n"), std::string::npos) << log;
    EXPECT_TRUE(tk_wait_text(PAGE_BENCH_SIM_LOG, "rx AB 62"));
    EXPECT_TRUE(tk_wait_text(PAGE_BENCH_SIM_LOG, "rx AB 64"));
    page_bench_keys("X");
}
