// Test manager: the registry of test items (filled once at start-up, read-only after),
// running one item in a caller-owned run context, the helpers items report through,
// and the bench menu on standard input.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "stn_log.h"

#define TEST_FLAG_MANUAL 1u   // the operator judges the outcome
#define TEST_FLAG_DESTRUCT 2u // destructive
#define TEST_FLAG_LONG 4u     // long-running, run by the aging command
#define TEST_FLAG_EXT_HW 8u   // needs hardware outside the device

#define TEST_MGR_MAX 32
#define TEST_RESP_MAX 259
#define TEST_MSG_MAX 128
#define TEST_DETAIL_MAX 256
#define TEST_PROGRESS_TEXT_MAX 160

typedef enum {
    UNTEST = 0,
    PASS = 1,
    FAIL = 2,
    ERROR = 3,
    SKIP = 4,
} test_result_t;

// Run context: the caller zeroes it, sets payload, payload_len, op, fd and from_cli,
// runs the item and reads the outcome.
struct test_ctx_t {
    const uint8_t *payload;      // request parameters, NULL when there are none
    uint32_t payload_len;
    uint8_t op;                  // 1 read, 2 write, 3 check
    uint8_t resp[TEST_RESP_MAX]; // raw reply bytes for the link
    uint32_t resp_len;
    int32_t result;              // test_result_t
    char msg[TEST_MSG_MAX];      // short outcome text
    char detail[TEST_DETAIL_MAX];
    int32_t progress;            // percent 0..100
    char progress_text[TEST_PROGRESS_TEXT_MAX];
    int32_t fd;                  // link descriptor when the run comes from the link, else -1
    int32_t from_cli;            // 1 for the bench menu and the run-one mode
};
static_assert(offsetof(test_ctx_t, resp) == sizeof(void *) + 5, "resp after op");
static_assert(offsetof(test_ctx_t, resp_len) == sizeof(void *) + 264, "resp_len after resp");
static_assert(offsetof(test_ctx_t, from_cli) == sizeof(void *) + 824, "from_cli last");
static_assert(sizeof(test_ctx_t) == (sizeof(void *) == 4 ? 832 : 840), "test_ctx_t size");

struct test_item_t;
// Returns 0 when the item ran (whatever its outcome), -1 when it could not run.
typedef int (*test_run_fn)(const test_item_t *item, test_ctx_t *ctx);

// One static record per item.
struct test_item_t {
    uint8_t sub_cmd;     // FT number
    const char *name_zh; // shown on the screens and in logs
    const char *name_en;
    uint32_t flags;      // TEST_FLAG_*
    test_run_fn run;
};

// Appends an item; NULL is ignored, a duplicate sub_cmd keeps the first, items beyond
// 32 are dropped.
void test_mgr_register(const test_item_t *item);
const test_item_t *test_mgr_find(uint8_t ft);
size_t test_mgr_count();
const test_item_t *test_mgr_get(size_t index);
// Clears the outcome fields, logs the start and end lines and returns the run
// function's value; -1 without running for a NULL item, context or run function.
int test_mgr_run(const test_item_t *item, test_ctx_t *ctx);
// "UNTEST", "PASS", "FAIL", "ERROR", "SKIP" (values outside 1..4 give "UNTEST").
const char *test_result_name(int result);

// Stores the outcome (msg and detail when not NULL, truncated) and sets progress 100.
void test_set_result(test_ctx_t *ctx, int result, const char *msg, const char *detail);
// Stores percent (clamped 0..100) and the formatted text, and logs it.
void test_progress(test_ctx_t *ctx, int percent, const char *fmt, ...) STN_PRINTF(3, 4);
// The progress of a context that another thread's run may be reporting: the percent, and
// the text copied into text (at most size - 1 characters) when text is given. The
// reporting helpers and test_mgr_run write the outcome under the same lock.
int test_progress_read(const test_ctx_t *ctx, char *text, size_t size);
// Sleeps ms, resuming after signals; returns at once for 0 or less.
void test_sleep_ms(int ms);
// Monotonic clock in milliseconds.
long test_now_ms();

// Runs one item for the bench menu: zeroed context, fd -1, from_cli 1, op 3.
int cli_run_item(const test_item_t *item);
// The bench menu on standard input and output, while *run_flag is set; returns 0.
int cli_menu(volatile sig_atomic_t *run_flag);
