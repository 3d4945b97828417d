// Local records of the station test: one raw file per record under
// /userdata/station_test/storage, replaced whole through a temporary file so a failed
// write keeps the old record; the station bitmask; the station-flag wrappers.
#include "stn_cmds.h"
#include "stn_log.h"
#include "stn_parts.h"
#include "vendor_storage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Keeps small records as files and maps station results onto them. storage_path gives each record
// number its file name, and storage_write_id and storage_read_id move whole records through it.
// The station bitmask is built on those two: it is loaded, changed in memory and written back as
// one record. The flag functions use vendor storage instead and only add a range check.
// storage_init must have made the directory before a write can succeed.
static std::string storage_path(int record)
{
    return std::string(STORAGE_DIR) + "/id_" + std::to_string(record) + ".bin";
}

int storage_init()
{
    // Parents come before children because mkdir makes one level at a time. A directory that
    // already exists is not an error.
    static const char *const dirs[] = {"/userdata", "/userdata/station_test", STORAGE_DIR};
    for (const char *dir : dirs) {
        if (mkdir(dir, 0755) != 0 && errno != EEXIST) {
            stn_log_e("mkdir(%s): %s", dir, strerror(errno));
            return -1;
        }
    }
    return 0;
}

int storage_write_id(int record, const void *data, size_t n)
{
    std::string path = storage_path(record);
    // The temporary file sits in the same directory because rename can replace the old record in
    // one step only within a file system.
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        stn_log_e("open(%s): %s", tmp.c_str(), strerror(errno));
        return -1;
    }
    ssize_t w = n ? write(fd, data, n) : 0;
    // A short write counts as a failure, and the data is synced before the rename so that the
    // record's name does not come to point at unwritten content. With n = 0 an empty record is
    // stored.
    bool ok = w == (ssize_t)n && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        unlink(tmp.c_str());
        return -1;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        stn_log_e("rename: %s", strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int storage_read_id(int record, void *buf, size_t size, size_t *n)
{
    int fd = open(storage_path(record).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? -2 : -1;
    // A record longer than size is cut to size without an error; *n tells how many bytes arrived.
    ssize_t r = read(fd, buf, size);
    close(fd);
    if (r < 0)
        return -1;
    if (n)
        *n = (size_t)r;
    return 0;
}

// Record 19 as a number; 0 when missing or shorter than 4 bytes.
static uint32_t station_bits_load()
{
    uint8_t b[4];
    size_t n = 0;
    if (storage_read_id(STORAGE_REC_STATION_BITS, b, sizeof b, &n) != 0 || n < 4)
        return 0;
    // Lowest byte first, the order station_bit_set writes: station 9 alone is stored as 00 02 00
    // 00 and loads as 0x200.
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

int station_bit_get(int station, int *bit)
{
    if (station < 0 || station > 31 || !bit)
        return -1;
    *bit = (int)(station_bits_load() >> station & 1u);
    return 0;
}

int station_bit_set(int station, int on)
{
    // Shifting a 32-bit value by 32 or more is undefined, so the range is checked before any
    // shift.
    if (station < 0 || station > 31)
        return -1;
    uint32_t bits = station_bits_load();
    if (on)
        bits |= 1u << station;
    else
        bits &= ~(1u << station);
    uint8_t b[4] = {(uint8_t)bits, (uint8_t)(bits >> 8), (uint8_t)(bits >> 16), (uint8_t)(bits >> 24)};
    if (storage_write_id(STORAGE_REC_STATION_BITS, b, sizeof b) != 0)
        return -1;
    // Noted for a cleared bit as well as a set one. The result of this write is not returned,
    // because the bitmask itself is already stored.
    uint8_t last = (uint8_t)station;
    storage_write_id(STORAGE_REC_STATION_LAST, &last, 1);
    return 0;
}

static bool station_flag_valid(int station)
{
    return station >= VENDOR_STA_ITEM_FIRST && station <= VENDOR_STA_ITEM_LAST;
}

int storage_read_flag(int station, uint8_t *value)
{
    if (!station_flag_valid(station) || !value)
        return -1;
    // Any non-zero result of the vendor call becomes -1, so callers see just 0 or -1.
    return vq_vendor_read_sta_flag(station, value) == 0 ? 0 : -1;
}

int storage_write_flag(int station, int value)
{
    if (!station_flag_valid(station))
        return -1;
    return vq_vendor_write_sta_flag(station, value) == 0 ? 0 : -1;
}

int storage_clear_flag(int station)
{
    if (!station_flag_valid(station))
        return -1;
    return vq_vendor_clear_sta_flag(station) == 0 ? 0 : -1;
}
