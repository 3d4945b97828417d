// link_shm_faker in the board: its OSD block read back from another process under
// the record's lock, the memory kept after a stop, the varying values of -l, the
// values stored in their fields' widths, mode 0666 under any umask, and -x on the
// memory, on none and on a stranger.
#include "link_shm.h"

#include "testkit.h"

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define FAKER_OUT "/var/log/link_shm_faker.out"

// The record as another process sees it, copied under the read lock.
static bool read_record(vq_uart_shm_t *out)
{
    void *rec = shm_template_open(VQ_UART_SHM_NAME, VQ_UART_SHM_MAGIC, "reader");
    if (!rec)
        return false;
    vq_uart_shm_t *shm = (vq_uart_shm_t *)rec;
    shm_rwlock_rdlock(&shm->lock);
    memcpy((void *)out, rec, sizeof *out);
    shm_rwlock_unlock(&shm->lock);
    shm_template_unmap(rec);
    return true;
}

static bool shm_exists()
{
    int fd = shm_open(VQ_UART_SHM_NAME, O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

static std::string clear_output(int *code)
{
    std::string out;
    *code = tk_sh("link_shm_faker -x 2>&1", &out);
    return out;
}

TEST(LinkShmFaker, OneWriteStaysForOthersUntilCleared)
{
    unlink(FAKER_OUT);
    // Values wider than their fields are stored in the record's widths.
    pid_t p = tk_start({"link_shm_faker", "-b", "30000", "-d", "65786", "-c", "265", "-s", "-1", "-k", "0"}, FAKER_OUT);
    ASSERT_GT(p, 0);
    ASSERT_TRUE(tk_wait_text(FAKER_OUT, "[faker] 按 Ctrl+C 退出（共享内存保持有效）"));
    EXPECT_NE(tk_read_file(FAKER_OUT).find("[faker] OSD data written: bitrate=30000, dist=250, ch=9, link=0, sig=-1\n"
                                           "[faker] 单次写入完成。共享内存保持有效，Ctrl+C 后用 -x 清除。\n"),
              std::string::npos);
    vq_uart_shm_t rec;
    ASSERT_TRUE(read_record(&rec));
    const uint8_t *b = (const uint8_t *)&rec;
    const uint8_t magic[] = {0x37, 0x58, 0x34, 0x4B};
    EXPECT_EQ(memcmp(b, magic, 4), 0);
    const uint8_t osd[] = {0x30, 0x75, 0x00, 0x00, 0xFA, 0x00, 9, 0, 0xFF, 0, 0, 0};
    EXPECT_EQ(memcmp(b + 60, osd, sizeof osd), 0);
    EXPECT_EQ(rec.osd_valid, 1);
    EXPECT_EQ(rec.version_valid, 0);
    EXPECT_EQ(rec.devid_valid, 0);
    EXPECT_LE(labs((long)time(nullptr) - rec.osd_time), 60);

    EXPECT_EQ(tk_exit_code(tk_stop(p)), 0);
    EXPECT_TRUE(shm_exists()) << "a stop leaves the memory in place";
    ASSERT_TRUE(read_record(&rec));
    EXPECT_EQ(rec.osd.bitrate, 30000u);

    int code;
    EXPECT_EQ(clear_output(&code), "[faker] 共享内存已清除\n");
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(shm_exists());
    // Nothing to clear: the shm_open error, and still the cleared line and status 0.
    EXPECT_EQ(clear_output(&code), "vq_uart_shm_open: shm_open: No such file or directory\n[faker] 共享内存已清除\n");
    EXPECT_EQ(code, 0);
}

TEST(LinkShmFaker, MemoryIsMode0666WhateverTheUmask)
{
    unlink(FAKER_OUT);
    mode_t old = umask(077);
    pid_t p = tk_start({"link_shm_faker", "-b", "100"}, FAKER_OUT);
    umask(old);
    ASSERT_GT(p, 0);
    ASSERT_TRUE(tk_wait_text(FAKER_OUT, "[faker] 按 Ctrl+C 退出（共享内存保持有效）"));
    struct stat st;
    ASSERT_EQ(stat("/dev/shm" VQ_UART_SHM_NAME, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    EXPECT_EQ(tk_exit_code(tk_stop(p)), 0);
    int code;
    clear_output(&code);
    EXPECT_EQ(code, 0);
}

TEST(LinkShmFaker, ContinuousModeVariesAroundTheGivenValues)
{
    unlink(FAKER_OUT);
    pid_t p = tk_start({"link_shm_faker", "-l", "-b", "10000", "-d", "100", "-c", "12"}, FAKER_OUT);
    ASSERT_GT(p, 0);
    ASSERT_TRUE(tk_wait_text(FAKER_OUT, "[faker] 持续模式：每秒随机变化数据，Ctrl+C 退出"));
    // Wait for two varied writes.
    size_t first = 0;
    ASSERT_TRUE(tk_wait_text(FAKER_OUT, "\r[faker] br="));
    first = tk_read_file(FAKER_OUT).rfind("\r[faker] br=");
    ASSERT_TRUE(tk_wait_text(FAKER_OUT, "\r[faker] br=", TK_WAIT_MS, first + 1));
    vq_uart_shm_t rec;
    ASSERT_TRUE(read_record(&rec));
    EXPECT_GE(rec.osd.bitrate, 7500u);
    EXPECT_LT(rec.osd.bitrate, 12500u);
    EXPECT_GE(rec.osd.distance, 90u);
    EXPECT_LT(rec.osd.distance, 110u);
    EXPECT_EQ(rec.osd.channel, 12);
    EXPECT_GE(rec.osd.signal_level, 0);
    EXPECT_LE(rec.osd.signal_level, 4);
    EXPECT_LE(rec.osd.link, 1);
    EXPECT_EQ(tk_exit_code(tk_stop(p)), 0);
    EXPECT_TRUE(tk_wait_text(FAKER_OUT, "\n[faker] 退出\n"));
    int code;
    clear_output(&code);
    EXPECT_FALSE(shm_exists());
}

TEST(LinkShmFaker, ClearLeavesAnotherRecordAlone)
{
    void *other = shm_template_create(VQ_UART_SHM_NAME, 0x48544B30, "test");
    ASSERT_NE(other, nullptr);
    shm_template_unmap(other);
    int code;
    EXPECT_EQ(clear_output(&code), "vq_uart_shm_open: invalid magic\n[faker] 共享内存已清除\n");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shm_exists());
    shm_unlink(VQ_UART_SHM_NAME);
}

TEST(LinkShmFaker, UsageAndBadNumbers)
{
    std::string out;
    EXPECT_EQ(tk_sh("link_shm_faker -h", &out), 0);
    EXPECT_NE(out.find("  -x             清除共享内存\n"), std::string::npos);
    EXPECT_EQ(tk_sh("link_shm_faker -q >/dev/null 2>&1"), 1);
    EXPECT_FALSE(shm_exists());
}

TEST(LinkShmFaker, NumbersAreDecimalUpToTheFirstOtherCharacter)
{
    unlink(FAKER_OUT);
    pid_t p = tk_start({"link_shm_faker", "-b", "12kbps", "-d", "0x20", "-c", "010", "-s", "fast", "-k", " 1"}, FAKER_OUT);
    ASSERT_GT(p, 0);
    EXPECT_TRUE(tk_wait_text(FAKER_OUT, "[faker] OSD data written: bitrate=12, dist=0, ch=10, link=1, sig=0\n"));
    EXPECT_EQ(tk_exit_code(tk_stop(p)), 0);
    int code;
    clear_output(&code);
    EXPECT_FALSE(shm_exists());
}
