// Rest notes: the note file's read, its whole rewrite through a renamed temporary file, and the
// put-back at the next start.
#include "rest_note.h"

#include "sysfs_attr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

static struct {
    std::recursive_mutex lock; // one read-modify-write of a note at a time within the process;
                               // recursive, so an action handler may drop or note entries
} rest_note;

static bool rest_note_text_ok(const char *text, bool is_key)
{
    if (!text || (is_key && !*text))
        return false;
    for (const char *p = text; *p; p++)
        if (*p == '\n' || (is_key && (*p == ' ' || *p == '\t')))
            return false;
    return true;
}

static int rest_note_load(const char *file, std::vector<rest_note_entry_t> *entries)
{
    entries->clear();
    FILE *f = fopen(file, "re");
    if (!f)
        return errno == ENOENT ? 0 : -1;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, f)) >= 0) {
        if (n > 0 && line[n - 1] == '\n')
            line[--n] = '\0';
        char *blank = strchr(line, ' ');
        if (n == 0 || blank == line)
            continue; // an empty or keyless line: nothing to put back
        if (blank)
            *blank = '\0';
        entries->push_back({line, blank ? blank + 1 : ""});
    }
    int err = ferror(f) ? EIO : 0;
    free(line);
    fclose(f);
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

static int rest_note_store(const char *file, const std::vector<rest_note_entry_t> &entries)
{
    if (entries.empty())
        return unlink(file) == 0 || errno == ENOENT ? 0 : -1;
    std::string text;
    for (const auto &e : entries)
        text += e.key + " " + e.rest + "\n";
    std::string tmp = std::string(file) + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    ssize_t done = write(fd, text.data(), text.size());
    int err = done == (ssize_t)text.size() ? 0 : done < 0 ? errno : EIO;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(tmp.c_str(), file) != 0)
        err = errno;
    if (err) {
        unlink(tmp.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

int rest_note_set(const char *file, const char *key, const char *rest)
{
    if (!rest_note_text_ok(key, true) || !rest_note_text_ok(rest, false)) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::recursive_mutex> hold(rest_note.lock);
    std::vector<rest_note_entry_t> entries;
    if (rest_note_load(file, &entries) != 0)
        return -1;
    for (const auto &e : entries)
        if (e.key == key)
            return 0;
    entries.push_back({key, rest});
    return rest_note_store(file, entries);
}

int rest_note_drop(const char *file, const char *key)
{
    std::lock_guard<std::recursive_mutex> hold(rest_note.lock);
    std::vector<rest_note_entry_t> entries;
    if (rest_note_load(file, &entries) != 0)
        return -1;
    size_t before = entries.size();
    for (size_t i = 0; i < entries.size();)
        if (entries[i].key == key)
            entries.erase(entries.begin() + i);
        else
            i++;
    return entries.size() == before ? 0 : rest_note_store(file, entries);
}

int rest_note_read(const char *file, std::vector<rest_note_entry_t> *entries)
{
    std::lock_guard<std::recursive_mutex> hold(rest_note.lock);
    return rest_note_load(file, entries);
}

int rest_note_restore(const char *file, rest_note_action_fn action, void *ctx,
                      void (*report)(const rest_note_entry_t &entry, int rc, void *ctx))
{
    std::lock_guard<std::recursive_mutex> hold(rest_note.lock);
    std::vector<rest_note_entry_t> entries;
    if (rest_note_load(file, &entries) != 0)
        return -1;
    int failed = 0;
    for (const auto &e : entries) {
        int rc;
        if (e.key[0] == '/')
            rc = sysfs_write_text(e.key.c_str(), e.rest.c_str(), nullptr);
        else
            rc = action ? action(e.key.c_str(), e.rest.c_str(), ctx) : -1;
        if (rc != 0)
            failed++;
        if (report)
            report(e, rc, ctx);
    }
    // Removed also when an entry failed: a node that cannot be written now will not be at the
    // start after this one either, and a stale note must not put back a later run's state.
    unlink((std::string(file) + ".new").c_str()); // a rewrite a kill cut short
    if (unlink(file) != 0 && errno != ENOENT)
        return -1;
    return failed;
}
