// Recordings for the shell's tests in the board's /mnt/sdcard/video.
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "shell_fakes.h"
#include "testkit.h"
#include "video_list.h"

void videos_clear()
{
    ASSERT_EQ(0, tk_sh("rm -rf " VIDEO_DIR " && mkdir -p " VIDEO_DIR));
}

void video_make(const std::string &name, long size)
{
    std::string path = std::string(VIDEO_DIR) + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(0, ftruncate(fd, size));
    close(fd);
}

void videos_make(int n)
{
    for (int i = 0; i < n; i++) {
        char name[64];
        snprintf(name, sizeof name, "2601%02d_%04d_%03d.mp4", 1 + i / 1000, i % 1000, i);
        video_make(name);
    }
}
