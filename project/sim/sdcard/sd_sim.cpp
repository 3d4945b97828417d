// sd_sim: the SD card slot of the simulated board. Owns the board_ctl word "sd":
// inserting lays a FAT32 card image out at /dev/mmcblk1 (and its partition node
// /dev/mmcblk1p1), removing takes it away; "sd fail" makes the card's calls fail.
// The image is sparse, so a card as large as a real one costs only its FAT.
#include "blockdev_sim.h"
#include "board.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define SD_SIM_IMAGE "/board/dev/mmcblk1"
#define SD_SIM_PART "/board/dev/mmcblk1p1"
#define SD_SIM_IMAGE_NEW "/board/dev/.mmcblk1.new"
#define SD_SIM_DEFAULT_MB 64
#define SD_SIM_MIN_MB 33     // the smallest FAT32 volume mkfs.fat makes
#define SD_SIM_MAX_MB 131072 // 128 GiB

static struct {
    volatile sig_atomic_t running;
} sd_sim;

static const struct { const char *name; int value; } sd_sim_errnos[] = {
    {"EPERM", EPERM}, {"ENOENT", ENOENT}, {"EIO", EIO},       {"ENXIO", ENXIO},   {"EACCES", EACCES},
    {"EBUSY", EBUSY}, {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS},   {"ENODATA", ENODATA},
    {"ENOMEDIUM", ENOMEDIUM}, {"ETIMEDOUT", ETIMEDOUT}, {"ENOTTY", ENOTTY},
};

static int sd_sim_errno(const std::string &word)
{
    for (const auto &e : sd_sim_errnos)
        if (word == e.name)
            return e.value;
    char *end;
    long v = strtol(word.c_str(), &end, 10);
    return *end == 0 && v > 0 && v < 4096 ? (int)v : 0;
}

static int sd_sim_run_mkfs(const char *image)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl("/usr/sbin/mkfs.fat", "mkfs.fat", "-F", "32", "-n", "VQSD", image, (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

// sd insert [blank] [nopart] [MB]
static int sd_sim_insert(const std::vector<std::string> &args, std::string &reply)
{
    bool blank = false, part = true;
    long mb = SD_SIM_DEFAULT_MB;
    for (const std::string &a : args) {
        if (a == "blank")
            blank = true;
        else if (a == "nopart")
            part = false;
        else if ((mb = atol(a.c_str())) < SD_SIM_MIN_MB || mb > SD_SIM_MAX_MB) {
            reply = "card size must be " + std::to_string(SD_SIM_MIN_MB) + ".." + std::to_string(SD_SIM_MAX_MB) +
                    " MB";
            return -1;
        }
    }
    if (access(SD_SIM_IMAGE, F_OK) == 0) {
        reply = "card already inserted";
        return -1;
    }
    // The image is laid out under a name of its own and then moved into place: a mount
    // of a pulled card stays behind naming SD_SIM_IMAGE, and mkfs.fat refuses a device
    // that /proc/mounts lists as mounted.
    int fd = open(SD_SIM_IMAGE_NEW, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0 || ftruncate(fd, (off_t)mb << 20) < 0) {
        reply = std::string("card image: ") + strerror(errno);
        if (fd >= 0)
            close(fd);
        unlink(SD_SIM_IMAGE_NEW);
        return -1;
    }
    close(fd);
    if (!blank && sd_sim_run_mkfs(SD_SIM_IMAGE_NEW) < 0) {
        unlink(SD_SIM_IMAGE_NEW);
        reply = "mkfs.fat failed";
        return -1;
    }
    if (rename(SD_SIM_IMAGE_NEW, SD_SIM_IMAGE) < 0) {
        reply = std::string("card image: ") + strerror(errno);
        unlink(SD_SIM_IMAGE_NEW);
        return -1;
    }
    symlink(SD_SIM_IMAGE, "/dev/mmcblk1");
    if (part) {
        symlink("mmcblk1", SD_SIM_PART);
        symlink(SD_SIM_PART, "/dev/mmcblk1p1");
    }
    reply = "inserted " + std::to_string(mb) + " MB" + (blank ? " blank" : " FAT32") + (part ? "" : " without partition");
    return 0;
}

static int sd_sim_remove(std::string &reply)
{
    if (access(SD_SIM_IMAGE, F_OK) != 0) {
        reply = "no card";
        return -1;
    }
    unlink("/dev/mmcblk1p1");
    unlink("/dev/mmcblk1");
    unlink(SD_SIM_PART);
    unlink(SD_SIM_IMAGE);
    blockdev_sim_release();
    reply = "removed";
    return 0;
}

// sd fail OP NAME ERRNO | sd fail clear
static int sd_sim_fail(const std::vector<std::string> &args, std::string &reply)
{
    mkdir(BLOCKDEV_SIM_DIR, 0755);
    if (args.size() == 2 && args[1] == "clear") {
        unlink(BLOCKDEV_SIM_FAILS);
        reply = "failures cleared";
        return 0;
    }
    static const char *ops[] = {"mount", "umount", "detach", "statvfs", "ioctl"};
    bool op_ok = false;
    for (const char *op : ops)
        op_ok |= args.size() == 4 && args[1] == op;
    int e = args.size() == 4 ? sd_sim_errno(args[3]) : 0;
    if (!op_ok || e == 0) {
        reply = "usage: sd fail mount|umount|detach|statvfs|ioctl NAME|* ERRNO, or sd fail clear";
        return -1;
    }
    std::ofstream out(BLOCKDEV_SIM_FAILS, std::ios::app);
    out << args[1] << " " << args[2] << " " << e << "\n";
    reply = "failing " + args[1] + " " + args[2] + " with " + args[3];
    return out.good() ? 0 : -1;
}

static int sd_sim_command(const std::vector<std::string> &words, std::string &reply)
{
    std::vector<std::string> args(words.size() > 2 ? words.begin() + 2 : words.end(), words.end());
    std::string cmd = words.size() > 1 ? words[1] : "";
    if (cmd == "insert")
        return sd_sim_insert(args, reply);
    if (cmd == "remove")
        return sd_sim_remove(reply);
    if (cmd == "fail")
        return sd_sim_fail(std::vector<std::string>(words.begin() + 1, words.end()), reply);
    if (cmd == "status") {
        reply = access(SD_SIM_IMAGE, F_OK) == 0 ? "inserted" : "no card";
        return 0;
    }
    reply = "usage: sd insert [blank] [nopart] [MB] | sd remove | sd fail OP NAME ERRNO | sd fail clear | sd status";
    return -1;
}

static void sd_sim_stop(int) { sd_sim.running = 0; }

int main(int argc, char **argv)
{
    struct sigaction sa = {};
    sa.sa_handler = sd_sim_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int fd = board_peer_listen("sd");
    if (fd < 0)
        return 1;
    if (argc > 1 && strcmp(argv[1], "--insert") == 0) {
        // The words after --insert are those of "sd insert" ([blank] [nopart] [MB]).
        std::string reply;
        if (sd_sim_insert(std::vector<std::string>(argv + 2, argv + argc), reply) < 0)
            fprintf(stderr, "sd_sim: %s\n", reply.c_str());
    }
    sd_sim.running = 1;
    while (sd_sim.running) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0)
            board_peer_serve_one(fd, sd_sim_command);
    }
    close(fd);
    unlink(BOARD_PEER_DIR "/sd.sock");
    return 0;
}
