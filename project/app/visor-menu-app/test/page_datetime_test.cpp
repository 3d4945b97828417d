// Date and time page: the clock read through `date` at opening, the six fields with their
// limits and wrapping, and the set command (recorded by the board's date and hwclock
// stand-ins) run only when a field changed; the scroll hints and the edit marker. And the
// board's date stand-in itself.
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lv_test.h"
#include "pages.h"
#include "page_bench.h"
#include "testkit.h"
#include "ui_scale.h"

#define DATE_LOG "/var/log/date.log"
#define HWCLOCK_LOG "/var/log/hwclock.log"
// A date ahead of the board's on PATH that answers the page's read from CLOCK_FILE and
// passes every other use on.
#define FAKE_BIN "/tmp/pages3_bin"
#define CLOCK_FILE "/tmp/pages3_clock"

static const std::string board_path = getenv("PATH") ? getenv("PATH") : "";

class PageDatetime : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        mkdir(FAKE_BIN, 0755);
        ASSERT_EQ(tk_write_file(FAKE_BIN "/date", "#!/bin/sh\n"
                                                  "if [ \"$1\" = '+%Y %m %d %H %M %S' ]; then\n"
                                                  "  cat " CLOCK_FILE "\n"
                                                  "  exit 0\n"
                                                  "fi\n"
                                                  "exec /oem/host-tools/date \"$@\"\n"),
                  0);
        chmod(FAKE_BIN "/date", 0755);
    }
    static void TearDownTestSuite() { page_bench_stop(); }
    void SetUp() override
    {
        setenv("PATH", (FAKE_BIN ":" + board_path).c_str(), 1);
        unlink(DATE_LOG);
        unlink(HWCLOCK_LOG);
        page_bench_screen_start();
    }
    void TearDown() override
    {
        page_bench_screen_stop();
        setenv("PATH", board_path.c_str(), 1);
    }
    static void clock_reads(const char *line) { ASSERT_EQ(tk_write_file(CLOCK_FILE, line), 0); }
    static lv_obj_t *field_row(const char *name) { return page_bench_row(name); }
};

TEST_F(PageDatetime, SetCommandOnlyForChangedFields)
{
    // Keys: U up, D down, E enter, X escape. set: the date -s text, or null for no command.
    struct {
        const char *what;
        const char *clock;
        const char *keys;
        const char *update; // a "[datetime] update field" line the edit printed
        const char *set;
        bool date_accepts;
    } cases[] = {
        {"month 12 + 1 wraps to 1", "2025 12 31 23 59 59\n", "DEUEX", "field 1 => 01", "2025-01-31 23:59:59", true},
        {"minute 0 - 1 wraps to 59", "2026 06 15 10 00 30\n", "DDDDEDXX", "field 4 => 59", "2026-06-15 10:59:30",
         true},
        {"day 31 + 1 wraps to 1", "2026 01 31 08 00 00\n", "DDEUEX", "field 2 => 01", "2026-01-01 08:00:00", true},
        {"hour 0 - 1 wraps to 23", "2026 03 04 00 10 20\n", "DDDEDEX", "field 3 => 23", "2026-03-04 23:10:20", true},
        {"second 59 + 1 wraps to 0", "2026 03 04 05 06 59\n", "DDDDDEUEX", "field 5 => 00", "2026-03-04 05:06:00",
         true},
        {"a clock at 1970: UP gives 2020", "1970 01 01 00 00 05\n", "EUEX", "field 0 => 2020", "2020-01-01 00:00:05",
         true},
        {"leap day in a leap year", "2024 02 28 08 30 00\n", "DDEUEX", "field 2 => 29", "2024-02-29 08:30:00", true},
        {"no leap day in 2025: date refuses, hwclock skipped", "2025 02 28 08 30 00\n", "DDEUEX", "field 2 => 29",
         "2025-02-29 08:30:00", false},
        {"year 2099 + 1 stays: nothing changed", "2099 03 01 12 00 00\n", "EUEX", "field 0 => 2099", nullptr, false},
        {"year 2020 - 1 stays: nothing changed", "2020 03 01 12 00 00\n", "EDEX", "field 0 => 2020", nullptr, false},
        {"edited back to the value read", "2025 05 05 05 05 05\n", "DEUDEX", "field 1 => 05", nullptr, false},
        {"ESC without an edit", "2025 05 05 05 05 05\n", "X", nullptr, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(DATE_LOG);
        unlink(HWCLOCK_LOG);
        clock_reads(c.clock);
        page_bench_open(page_datetime_get());
        page_bench_keys(c.keys);
        EXPECT_FALSE(page_bench_page_open());
        std::string log = page_bench_log();
        if (c.update) {
            EXPECT_NE(log.find(std::string("[datetime] update ") + c.update + "\n"), std::string::npos) << log;
        }
        if (c.set) {
            std::string cmd = std::string("date -s \"") + c.set + "\" && hwclock -w";
            EXPECT_NE(log.find("[NAV] datetime: BACK -> save & exit\n[datetime] saved RTC: " + cmd + "\n"),
                      std::string::npos)
                << log;
        } else {
            EXPECT_NE(log.find("[NAV] datetime: BACK -> exit, clock unchanged\n"), std::string::npos) << log;
            EXPECT_EQ(log.find("saved RTC"), std::string::npos) << log;
        }
        EXPECT_EQ(tk_read_file(DATE_LOG), c.date_accepts ? std::string("date -s ") + c.set + "\n" : "");
        EXPECT_EQ(tk_read_file(HWCLOCK_LOG), c.date_accepts ? "hwclock -w\n" : "");
        page_bench_container_clean();
    }
}

TEST_F(PageDatetime, FieldsComeFromTheClockAtEveryOpening)
{
    clock_reads("1970 01 02 03 04 05\n");
    page_bench_open(page_datetime_get());
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[datetime] read RTC: 1970-1-2 3:4:5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[datetime] init field 0 = 1970\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[datetime] init field 5 = 5\n"), std::string::npos) << log;
    for (const char *shown : {"1970", "01", "02", "03", "04", "05"})
        EXPECT_NE(lv_test_find_by_text(page_bench_container(), shown), nullptr) << shown;
    page_bench_keys("DEUX"); // month 2, the edit left with ESC keeps it
    EXPECT_TRUE(page_bench_page_open());
    page_bench_keys("X");
    page_bench_container_clean();
    EXPECT_EQ(tk_read_file(DATE_LOG), "date -s 1970-02-02 03:04:05\n");

    // An answer that is not six numbers keeps the values the page holds: no set on ESC.
    clock_reads("Sat Dec 19\n");
    page_bench_open(page_datetime_get());
    log = page_bench_log();
    EXPECT_EQ(log.find("read RTC"), std::string::npos) << log;
    EXPECT_NE(log.find("[datetime] init field 1 = 2\n"), std::string::npos) << log;
    page_bench_keys("X");
    page_bench_container_clean();
    EXPECT_EQ(tk_read_file(DATE_LOG), "date -s 1970-02-02 03:04:05\n");

    // Four digits of a longer year, two of the other fields.
    clock_reads("12345 123 7 0 0 0\n");
    page_bench_open(page_datetime_get());
    EXPECT_NE(lv_test_find_by_text(page_bench_container(), "2345"), nullptr);
    EXPECT_NE(lv_test_find_by_text(page_bench_container(), "23"), nullptr);
    EXPECT_NE(lv_test_find_by_text(page_bench_container(), "07"), nullptr);
    page_bench_keys("X");
    page_bench_container_clean();

    // The board's own date answers with the real clock.
    setenv("PATH", board_path.c_str(), 1);
    std::string year;
    ASSERT_EQ(tk_sh("/bin/date +%Y", &year), 0);
    page_bench_open(page_datetime_get());
    log = page_bench_log();
    EXPECT_NE(log.find("[datetime] read RTC: " + year.substr(0, 4) + "-"), std::string::npos) << log;
    page_bench_keys("X");
}

// Visible scroll-hint lines above and below the panel.
static void hints(lv_obj_t *panel, int *up, int *down)
{
    *up = *down = 0;
    lv_area_t p;
    lv_obj_get_coords(panel, &p);
    lv_obj_t *scr = lv_scr_act();
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(scr); i++) {
        lv_obj_t *line = lv_obj_get_child(scr, (int32_t)i);
        if (!lv_obj_check_type(line, &lv_line_class) || lv_obj_has_flag(line, LV_OBJ_FLAG_HIDDEN))
            continue;
        lv_area_t a;
        lv_obj_get_coords(line, &a);
        (a.y2 < p.y1 ? *up : *down) += 1;
    }
}

// The row's visible child that is neither a label nor the value box: the edit marker.
static lv_obj_t *marker_in(lv_obj_t *row)
{
    for (uint32_t i = 0; row && i < lv_obj_get_child_cnt(row); i++) {
        lv_obj_t *child = lv_obj_get_child(row, (int32_t)i);
        if (!lv_obj_check_type(child, &lv_label_class) && lv_obj_get_child_cnt(child) == 0 &&
            !lv_obj_has_flag(child, LV_OBJ_FLAG_HIDDEN))
            return child;
    }
    return nullptr;
}

TEST_F(PageDatetime, HintsAndEditMarkerFollowTheField)
{
    clock_reads("2026 12 19 04 30 00\n");
    size_t before = lv_test_obj_count();
    lv_obj_t *panel = page_bench_open(page_datetime_get());
    int up, down;
    struct {
        const char *keys; // from the field before
        const char *row;
        int up, down;
    } steps[] = {
        {"", "Year", 0, 2}, {"DD", "Day", 0, 2}, {"D", "Hour", 2, 2}, {"D", "Min", 2, 2}, {"D", "Sec", 2, 0},
        {"D", "Sec", 2, 0}, {"UUUUUU", "Year", 0, 2},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.row);
        page_bench_keys(s.keys);
        EXPECT_TRUE(page_bench_row_selected(field_row(s.row)));
        hints(panel, &up, &down);
        EXPECT_EQ(up, s.up);
        EXPECT_EQ(down, s.down);
    }
    std::string log = page_bench_log();
    EXPECT_NE(log.find("[NAV] datetime: select item[5]\n[NAV] datetime: select item[5]\n"), std::string::npos);
    EXPECT_NE(log.find("[NAV] datetime: select item[0]\n[NAV] datetime: select item[0]\n"), std::string::npos);

    // Editing the minute: the marker, 160 x 6, just below the value box of that row.
    page_bench_keys("DDDDE");
    lv_obj_t *row = field_row("Min");
    lv_obj_t *marker = marker_in(row);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(lv_obj_get_width(marker), ui_px(160));
    EXPECT_EQ(lv_obj_get_height(marker), ui_px(6));
    lv_obj_t *box = lv_obj_get_parent(lv_test_find_by_text(row, "30"));
    lv_area_t b, m;
    lv_obj_get_coords(box, &b);
    lv_obj_get_coords(marker, &m);
    EXPECT_EQ(m.y1, b.y2 + 1 + ui_px(6));
    EXPECT_EQ((m.x1 + m.x2) / 2, (b.x1 + b.x2) / 2);
    // While editing UP and DOWN change the value, not the field.
    page_bench_keys("UU");
    EXPECT_TRUE(page_bench_row_selected(row));
    EXPECT_NE(lv_test_find_by_text(row, "32"), nullptr);
    page_bench_keys("E");
    EXPECT_EQ(marker_in(row), nullptr);
    log = page_bench_log();
    EXPECT_NE(log.find("[NAV] datetime: ENTER -> edit field[4]\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[NAV] datetime: edit field[4] +1\n[datetime] update field 4 => 31\n"), std::string::npos);
    EXPECT_NE(log.find("[NAV] datetime: confirm edit field[4]\n"), std::string::npos);

    page_bench_keys("X");
    page_bench_container_clean();
    EXPECT_EQ(page_bench_visible_lines(), 0);
    EXPECT_EQ(lv_test_obj_count(), before);
}

TEST(DateStandIn, RecordsSetRequestsAndPassesOtherUses)
{
    unlink(DATE_LOG);
    std::string out;
    EXPECT_EQ(tk_sh("date -u -d @0 +%Y", &out), 0);
    EXPECT_EQ(out, "1970\n");
    struct {
        const char *cmd;
        int rc;
        const char *logged;
    } cases[] = {
        {"date -s '2024-02-29 10:00:00'", 0, "date -s 2024-02-29 10:00:00\n"},
        {"date --set='2026-12-19 04:30:00'", 0, "date -s 2026-12-19 04:30:00\n"},
        {"date -s '2025-02-29 10:00:00'", 1, ""},
        {"date -s", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        unlink(DATE_LOG);
        EXPECT_EQ(tk_sh(std::string(c.cmd) + " >/dev/null 2>&1"), c.rc);
        EXPECT_EQ(tk_read_file(DATE_LOG), c.logged);
    }
    // The time a set would take is printed as the real tool prints it.
    out.clear();
    EXPECT_EQ(tk_sh("date -u -s '2024-02-29 10:00:00' '+%F %T'", &out), 0);
    EXPECT_EQ(out, "2024-02-29 10:00:00\n");
}
