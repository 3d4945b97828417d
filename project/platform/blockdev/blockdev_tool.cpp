// blockdev_tool: what the board's mount, umount and mkfs.fat/mkfs.vfat stand-ins run.
// SD card devices go through the block-device seam, everything else to the real tool.
#include "blockdev.h"
#include "blockdev_sim.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mntent.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static bool blockdev_tool_is_card(const std::string &path) { return path.rfind("/dev/mmcblk", 0) == 0; }

static int blockdev_tool_exec(const char *tool, int argc, char **argv)
{
    std::vector<char *> args{(char *)tool};
    for (int i = 0; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(tool, args.data());
    fprintf(stderr, "%s: %s\n", tool, strerror(errno));
    return 127;
}

static unsigned long blockdev_tool_flags(const std::string &options)
{
    static const struct { const char *word; unsigned long flag; } table[] = {
        {"ro", MS_RDONLY}, {"nosuid", MS_NOSUID}, {"nodev", MS_NODEV}, {"noexec", MS_NOEXEC}, {"noatime", MS_NOATIME},
    };
    unsigned long flags = 0;
    std::istringstream in(options);
    for (std::string word; std::getline(in, word, ',');)
        for (const auto &t : table)
            if (word == t.word)
                flags |= t.flag;
    return flags;
}

// mount [-t TYPE] [-o OPTIONS] DEVICE DIR
static int blockdev_tool_mount(int argc, char **argv)
{
    std::string type = "vfat", options;
    std::vector<std::string> paths;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if ((a == "-t" || a == "-o") && i + 1 < argc)
            (a == "-t" ? type : options) = argv[++i];
        else if (a[0] != '-')
            paths.push_back(a);
    }
    if (paths.size() != 2 || !blockdev_tool_is_card(paths[0]))
        return blockdev_tool_exec("/usr/bin/mount", argc, argv);
    if (blockdev_mount(paths[0].c_str(), paths[1].c_str(), type.c_str(), blockdev_tool_flags(options), options.c_str()) < 0) {
        fprintf(stderr, "mount: %s: %s\n", paths[1].c_str(), strerror(errno));
        return 32;
    }
    return 0;
}

// The mount directory of a card device (its image is the source of the card's mounts).
static std::string blockdev_tool_mount_dir(const std::string &device)
{
    char image[PATH_MAX];
    if (!realpath(device.c_str(), image))
        return "";
    FILE *f = setmntent("/proc/mounts", "r");
    std::string dir;
    struct mntent ent;
    char buf[4096];
    while (f && getmntent_r(f, &ent, buf, sizeof buf))
        if (strcmp(ent.mnt_fsname, image) == 0 && strcmp(ent.mnt_dir, BLOCKDEV_SIM_VOLUME) != 0)
            dir = ent.mnt_dir;
    if (f)
        endmntent(f);
    return dir;
}

// umount [-l] [-f] TARGET
static int blockdev_tool_umount(int argc, char **argv)
{
    int flags = 0;
    std::vector<std::string> paths;
    for (int i = 0; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-l")
            flags |= MNT_DETACH;
        else if (a == "-f")
            flags |= MNT_FORCE;
        else if (a[0] == '-')
            return blockdev_tool_exec("/usr/bin/umount", argc, argv);
        else
            paths.push_back(a);
    }
    if (paths.size() != 1)
        return blockdev_tool_exec("/usr/bin/umount", argc, argv);
    std::string target = paths[0];
    if (blockdev_tool_is_card(target)) {
        target = blockdev_tool_mount_dir(paths[0]);
        if (target.empty()) {
            fprintf(stderr, "umount: %s: not mounted.\n", paths[0].c_str());
            return 32;
        }
    }
    if (blockdev_umount2(target.c_str(), flags) < 0) {
        if (errno == EINVAL)
            fprintf(stderr, "umount: %s: not mounted.\n", target.c_str());
        else
            fprintf(stderr, "umount: %s: %s\n", target.c_str(), strerror(errno));
        return 32;
    }
    return 0;
}

// mkfs.fat ARGS...: the real dosfstools tool formats the image; the card's held
// contents are emptied with it.
static int blockdev_tool_mkfs(int argc, char **argv)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(blockdev_tool_exec("/usr/sbin/mkfs.fat", argc, argv));
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return 1;
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (rc == 0 && argc > 0 && blockdev_tool_is_card(argv[argc - 1]))
        blockdev_sim_formatted(argv[argc - 1]);
    return rc;
}

int main(int argc, char **argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "mount")
        return blockdev_tool_mount(argc - 2, argv + 2);
    if (cmd == "umount")
        return blockdev_tool_umount(argc - 2, argv + 2);
    if (cmd == "mkfs")
        return blockdev_tool_mkfs(argc - 2, argv + 2);
    fprintf(stderr, "usage: %s mount|umount|mkfs ARGS...\n", argv[0]);
    return 2;
}
