// Update archive on the card: the search at the card's root by model and release
// number, and its staging as update_ota.tar (a rename, or an in-process copy when the
// rename fails). Only a regular file is an archive: a folder by such a name is skipped.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fdio.h"
#include "fw_info.h"
#include "page_upgrade.h"

// Turns the card's directory listing into one chosen archive and later gives that archive the
// fixed target name. upgrade_find_archive rates each entry with upgrade_archive_rv and keeps the
// highest; upgrade_stage_archive rebuilds the path from the name stored in the struct, which is
// all that links the two calls. Staging tries a rename first and falls back to upgrade_copy, which
// writes beside the target and swaps the result in only when it is complete.
#define UPGRADE_COPY_CHUNK 65536
// Lies in the target's own directory, so the final rename stays within one filesystem and replaces
// the target in a single step.
#define UPGRADE_COPY_TEMP UPGRADE_TARGET ".part"

static bool upgrade_regular_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Six decimal digits at text into *value; false otherwise.
static bool upgrade_six_digits(const char *text, int32_t *value)
{
    int32_t v = 0;
    // Stops at the first non-digit, the terminating null included, so a short string is not read
    // past its end. "012345" gives 12345, and the largest value, 999999, fits easily.
    for (int i = 0; i < 6; i++) {
        if (!isdigit((unsigned char)text[i]))
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

int32_t upgrade_archive_rv(const char *name, const char *model)
{
    size_t n = strlen(model);
    // An empty model would match the start of any name, so it is refused.
    if (n == 0 || strncmp(name, model, n) != 0)
        return -1;
    const char *p = name + n;
    int32_t rv, other;
    // The 13 characters skipped next are the 7 of "_OTA_RV" plus six digits; the _M group takes 2
    // + 6 = 8. For model X1, X1_OTA_RV010203_M000004_F000005.tar yields 10203; the M and F numbers
    // are checked for form only.
    if (strncmp(p, "_OTA_RV", 7) != 0 || !upgrade_six_digits(p + 7, &rv))
        return -1;
    p += 13;
    if (strncmp(p, "_M", 2) != 0 || !upgrade_six_digits(p + 2, &other))
        return -1;
    p += 8;
    if (strncmp(p, "_F", 2) != 0 || !upgrade_six_digits(p + 2, &other))
        return -1;
    return strcmp(p + 8, ".tar") == 0 ? rv : -1;
}

int upgrade_find_archive(const char *model, upgrade_archive_t *archive)
{
    memset(archive, 0, sizeof *archive);
    int32_t best = -1;
    DIR *dir = opendir(UPGRADE_SD_ROOT);
    if (!dir) {
        printf("[UPGRADE] opendir(%s) failed: %s\n", UPGRADE_SD_ROOT, strerror(errno));
    } else {
        // With an empty model no entry is read, which leaves only the unstamped name to look for.
        while (struct dirent *e = model[0] ? readdir(dir) : nullptr) {
            int32_t rv = upgrade_archive_rv(e->d_name, model);
            // A name that does not match rates -1 and cannot beat the starting -1, so stat runs
            // only for a name that would win.
            if (rv > best && upgrade_regular_file((std::string(UPGRADE_SD_ROOT) + "/" + e->d_name).c_str())) {
                best = rv;
                snprintf(archive->name, sizeof archive->name, "%s", e->d_name);
            }
        }
        closedir(dir);
    }
    if (best >= 0) {
        fwinfo_format_code(best, archive->version, sizeof archive->version);
        printf("[UPGRADE] match on SD: %s (rv=%06d -> %s)\n", archive->name, (int)best, archive->version);
        return 1;
    }
    if (upgrade_regular_file(UPGRADE_TARGET)) {
        snprintf(archive->name, sizeof archive->name, "%s", UPGRADE_TARGET_NAME);
        snprintf(archive->version, sizeof archive->version, "?");
        printf("[UPGRADE] legacy unstamped %s present\n", UPGRADE_TARGET);
        return 1;
    }
    return 0;
}

// source copied whole into a temporary file that then replaces target, synced; a failed
// copy leaves target as it was and removes the partial copy. 0 or -1.
static int upgrade_copy(const char *source, const char *target)
{
    const char *temp = UPGRADE_COPY_TEMP;
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        fprintf(stderr, "[UPGRADE] copy: open %s failed: %s\n", source, strerror(errno));
        return -1;
    }
    int out = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        fprintf(stderr, "[UPGRADE] copy: open %s failed: %s\n", temp, strerror(errno));
        close(in);
        return -1;
    }
    // Static to keep 64 KiB off the stack, so two copies must not run at the same time.
    static char buf[UPGRADE_COPY_CHUNK];
    bool ok = true;
    const char *what = "read";
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (fdio_write_all(out, buf, (size_t)n) != 0) {
            ok = false;
            what = "write";
            break;
        }
    }
    if (ok && fsync(out) != 0) {
        ok = false;
        what = "fsync";
    }
    // Saved before close can overwrite errno; it is used only when a step has failed.
    int err = errno;
    if (close(out) != 0 && ok) {
        ok = false;
        what = "close";
        err = errno;
    }
    close(in);
    if (ok && rename(temp, target) != 0) {
        ok = false;
        what = "rename";
        err = errno;
    }
    if (!ok) {
        fprintf(stderr, "[UPGRADE] copy: %s failed: %s\n", what, strerror(err));
        unlink(temp);
        return -1;
    }
    sync();
    return 0;
}

int upgrade_stage_archive(const upgrade_archive_t *archive)
{
    std::string source = std::string(UPGRADE_SD_ROOT) + "/" + archive->name;
    // The unstamped archive already bears the target name, so flushing is all that remains.
    if (source == UPGRADE_TARGET) {
        sync();
        return 0;
    }
    // Checked again because the card may have changed between the search and the key press.
    if (!upgrade_regular_file(source.c_str())) {
        fprintf(stderr, "[UPGRADE] %s is not a regular file\n", source.c_str());
        return -1;
    }
    // The rename replaces an older update_ota.tar in one step.
    if (rename(source.c_str(), UPGRADE_TARGET) == 0) {
        sync();
        printf("[UPGRADE] renamed %s -> %s\n", source.c_str(), UPGRADE_TARGET);
        return 0;
    }
    printf("[UPGRADE] rename failed: %s, falling back to copy\n", strerror(errno));
    // After a copy the source stays on the card, whereas the rename moves it.
    return upgrade_copy(source.c_str(), UPGRADE_TARGET);
}
