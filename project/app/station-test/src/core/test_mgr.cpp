// Test manager: the item registry (filled once at start-up, read-only afterwards) and
// running one item in a caller-owned context with its start and end log lines.
#include "test_mgr.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

// Keeps a registry of item pointers and runs one item at a time in the caller's context. Lookup
// and registration take no lock, so registration must be over before other threads search the
// table. A run clears the outcome, calls the item with the lock released, and tidies the result;
// meanwhile the item reports through test_set_result and test_progress, and another thread can
// poll test_progress_read. One lock serves the contexts of all runs.
static struct {
    const test_item_t *items[TEST_MGR_MAX];
    size_t count;
    std::mutex outcome_lock; // a run's outcome fields while another thread reads them
} test_mgr;

void test_mgr_register(const test_item_t *item)
{
    // A full table drops the item without a log line, before the duplicate check.
    if (!item || test_mgr.count >= TEST_MGR_MAX)
        return;
    const test_item_t *first = test_mgr_find(item->sub_cmd);
    if (first) {
        stn_log_w("test_mgr: duplicate sub_cmd=0x%02X (%s), keeping first", first->sub_cmd,
                  first->name_en ? first->name_en : "");
        return;
    }
    // Only the pointer is kept, so the record must outlive the registry.
    test_mgr.items[test_mgr.count++] = item;
}

const test_item_t *test_mgr_find(uint8_t ft)
{
    for (size_t i = 0; i < test_mgr.count; i++)
        if (test_mgr.items[i]->sub_cmd == ft)
            return test_mgr.items[i];
    return nullptr;
}

size_t test_mgr_count()
{
    return test_mgr.count;
}

const test_item_t *test_mgr_get(size_t index)
{
    return index < test_mgr.count ? test_mgr.items[index] : nullptr;
}

const char *test_result_name(int result)
{
    switch (result) {
    case PASS: return "PASS";
    case FAIL: return "FAIL";
    case ERROR: return "ERROR";
    case SKIP: return "SKIP";
    default: return "UNTEST";
    }
}

// The returned rc and ctx->result are independent: an item that never reports leaves UNTEST,
// whatever it returns.
int test_mgr_run(const test_item_t *item, test_ctx_t *ctx)
{
    if (!item || !ctx || !item->run)
        return -1;
    {
        std::lock_guard<std::mutex> hold(test_mgr.outcome_lock);
        ctx->result = UNTEST;
        ctx->progress = 0;
        ctx->msg[0] = '\0';
        ctx->detail[0] = '\0';
        ctx->resp_len = 0;
    }
    long start = test_now_ms();
    stn_log_i(">>> [0x%02X] %s (%s) %s", item->sub_cmd, item->name_zh ? item->name_zh : "",
              item->name_en ? item->name_en : "", (item->flags & TEST_FLAG_MANUAL) ? "[MANUAL]" : "");
    // Called without outcome_lock: the reporting helpers take it, and a std::mutex locked twice by
    // one thread can deadlock.
    int rc = item->run(item, ctx);
    {
        // An item may leave an unterminated text; the log and the screens read them as strings.
        std::lock_guard<std::mutex> hold(test_mgr.outcome_lock);
        ctx->msg[TEST_MSG_MAX - 1] = '\0';
        ctx->detail[TEST_DETAIL_MAX - 1] = '\0';
        // Keeps readers of resp inside the array: a claimed 300 becomes 259.
        if (ctx->resp_len > TEST_RESP_MAX)
            ctx->resp_len = TEST_RESP_MAX;
    }
    stn_log_i("<<< [0x%02X] %s (%ldms) rc=%d msg=%s | %s", item->sub_cmd, test_result_name(ctx->result),
              test_now_ms() - start, rc, ctx->msg[0] ? ctx->msg : "-", ctx->detail[0] ? ctx->detail : "-");
    return rc;
}

// A NULL msg or detail leaves the earlier text. Progress 100 means finished, also for FAIL.
void test_set_result(test_ctx_t *ctx, int result, const char *msg, const char *detail)
{
    if (!ctx)
        return;
    std::lock_guard<std::mutex> hold(test_mgr.outcome_lock);
    ctx->result = result;
    if (msg)
        snprintf(ctx->msg, sizeof ctx->msg, "%s", msg);
    if (detail)
        snprintf(ctx->detail, sizeof ctx->detail, "%s", detail);
    ctx->progress = 100;
}

void test_progress(test_ctx_t *ctx, int percent, const char *fmt, ...)
{
    if (!ctx)
        return;
    // Formatted before locking to keep the lock short; the initializer zeroes the whole buffer,
    // which is later copied in full.
    char text[TEST_PROGRESS_TEXT_MAX] = "";
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
    }
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    {
        std::lock_guard<std::mutex> hold(test_mgr.outcome_lock);
        ctx->progress = percent;
        memcpy(ctx->progress_text, text, sizeof text);
    }
    stn_log_i("  [%3d%%] %s", percent, text);
}

int test_progress_read(const test_ctx_t *ctx, char *text, size_t size)
{
    std::lock_guard<std::mutex> hold(test_mgr.outcome_lock);
    // The precision stops the read at 159 characters, even without a terminator.
    if (text && size)
        snprintf(text, size, "%.*s", (int)(TEST_PROGRESS_TEXT_MAX - 1), ctx->progress_text);
    return ctx->progress;
}

void test_sleep_ms(int ms)
{
    if (ms <= 0)
        return;
    // 1500 ms becomes 1 s and 500000000 ns; an interrupted sleep continues with what is left.
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

long test_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12345; only differences between two readings are meaningful.
    return (long)ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}
