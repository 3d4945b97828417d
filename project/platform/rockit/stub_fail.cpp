// Failure injection table of the platform stand-ins: which call fails, after how
// many successes, how often and with which code.
#include "stub_fail.h"

#include <atomic>
#include <mutex>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {
struct stub_fail_entry {
    std::string name;
    int code;
    long skip;
    long count; // -1: for ever
};
}

static struct {
    std::mutex lock;
    std::vector<stub_fail_entry> table;
    std::atomic<bool> any{false};
    std::atomic<bool> env_read{false};
} stub_fail;

static int stub_fail_parse(const char *spec, std::vector<stub_fail_entry> &out)
{
    std::string all = spec ? spec : "";
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(',', pos);
        if (end == std::string::npos)
            end = all.size();
        std::string item = all.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty())
            continue;
        stub_fail_entry e{"", -1, 0, -1};
        size_t cut = item.find_first_of("=@*");
        e.name = item.substr(0, cut);
        if (e.name.empty())
            return -1;
        while (cut != std::string::npos) {
            char kind = item[cut];
            char *stop = nullptr;
            // 64-bit parse: codes such as 0xA00F6003 pass LONG_MAX on a 32-bit target.
            long long v = strtoll(item.c_str() + cut + 1, &stop, 0);
            if (stop == item.c_str() + cut + 1)
                return -1;
            if (kind == '=')
                e.code = (int)(int32_t)(uint32_t)v;
            else if (kind == '@')
                e.skip = v;
            else
                e.count = v;
            cut = (size_t)(stop - item.c_str());
            if (cut >= item.size())
                break;
            if (!strchr("=@*", item[cut]))
                return -1;
        }
        out.push_back(e);
    }
    return 0;
}

int stub_fail_set(const char *spec)
{
    std::vector<stub_fail_entry> table;
    if (stub_fail_parse(spec, table))
        return -1;
    std::lock_guard<std::mutex> g(stub_fail.lock);
    stub_fail.env_read = true;
    stub_fail.table = table;
    stub_fail.any = !table.empty();
    return 0;
}

int stub_fail_take(const char *name)
{
    if (!stub_fail.env_read) {
        std::lock_guard<std::mutex> g(stub_fail.lock);
        if (!stub_fail.env_read) {
            stub_fail.env_read = true;
            const char *env = getenv("VQ_STUB_FAIL");
            if (env && stub_fail_parse(env, stub_fail.table) == 0)
                stub_fail.any = !stub_fail.table.empty();
        }
    }
    if (!stub_fail.any)
        return 0;
    std::lock_guard<std::mutex> g(stub_fail.lock);
    for (auto &e : stub_fail.table) {
        if (e.name != name)
            continue;
        if (e.skip > 0) {
            e.skip--;
            return 0;
        }
        if (e.count == 0)
            return 0;
        if (e.count > 0)
            e.count--;
        return e.code;
    }
    return 0;
}
