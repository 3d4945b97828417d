// Bench menu: the registered items as a numbered text menu on standard input and
// output, for running items at the bench without the factory PC.
#include "test_mgr.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int cli_run_item(const test_item_t *item)
{
    test_ctx_t ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.fd = -1;
    ctx.from_cli = 1;
    ctx.op = 3;
    return test_mgr_run(item, &ctx);
}

static void cli_menu_show()
{
    printf("\n===== StationTest CLI =====\n");
    for (size_t i = 0; i < test_mgr_count(); i++) {
        const test_item_t *it = test_mgr_get(i);
        printf(" %2zu) [0x%02X] %-20s %s %s\n", i + 1, it->sub_cmd, it->name_zh ? it->name_zh : "",
               (it->flags & TEST_FLAG_MANUAL) ? "[M]" : "   ", (it->flags & TEST_FLAG_EXT_HW) ? "[HW]" : "");
    }
    printf("  a) run ALL (skip [HW]/[DESTRUCT])\n");
    printf("  q) quit\n");
    printf("> ");
    fflush(stdout);
}

static void cli_run_all()
{
    for (size_t i = 0; i < test_mgr_count(); i++) {
        const test_item_t *it = test_mgr_get(i);
        if (it->flags & (TEST_FLAG_DESTRUCT | TEST_FLAG_EXT_HW)) {
            stn_log_i("skip [0x%02X] %s (ext-hw/destructive)", it->sub_cmd, it->name_en ? it->name_en : "");
            continue;
        }
        cli_run_item(it);
    }
}

// Reads one line into buf; a longer line is taken in pieces of size - 1 characters, as
// the menu reads them. False at the end of input.
static bool cli_read_line(char *buf, int size)
{
    return fgets(buf, size, stdin) != nullptr;
}

int cli_menu(volatile sig_atomic_t *run_flag)
{
    char line[64];
    while (*run_flag) {
        cli_menu_show();
        if (!cli_read_line(line, sizeof line))
            break;
        const char *p = line;
        while (*p && isspace((unsigned char)*p))
            p++;
        if (!*p)
            continue;
        if (*p == 'q' || *p == 'Q')
            break;
        if (*p == 'a' || *p == 'A') {
            cli_run_all();
            continue;
        }
        long n = strtol(p, nullptr, 10);
        if (n >= 1 && (size_t)n <= test_mgr_count())
            cli_run_item(test_mgr_get((size_t)n - 1));
        else
            printf("?");
    }
    return 0;
}
