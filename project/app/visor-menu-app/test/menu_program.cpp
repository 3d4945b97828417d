// visor_menu_app and its peers on the board for the program tests.
#include "menu_program.h"

#include "testkit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

size_t menu_log_size() { return tk_read_file(MENU_PROGRAM_LOG).size(); }

bool menu_log_wait(const std::string &needle, size_t from)
{
    return tk_wait_text(MENU_PROGRAM_LOG, needle, TK_WAIT_MS, from);
}

// The test's write end of the menu's FIFO, kept open between sends. The menu reopens its
// read end whenever it finds no writer; a writer that opened just before such a close
// would lose its line, or its write would fail with EPIPE. While this end is open the
// menu always has a writer and never closes.
static int menu_fifo = -1;

// The kept end, opened anew when the FIFO was made again (by a new menu start).
static int menu_fifo_writer()
{
    struct stat path_st, fd_st;
    if (menu_fifo >= 0 && (stat("/tmp/lvgl_input", &path_st) != 0 || fstat(menu_fifo, &fd_st) != 0 ||
                           path_st.st_ino != fd_st.st_ino || path_st.st_dev != fd_st.st_dev)) {
        close(menu_fifo);
        menu_fifo = -1;
    }
    // Until the menu has opened its read end, the open fails with ENXIO.
    for (int waited = 0; menu_fifo < 0 && waited < TK_WAIT_MS; waited += 10) {
        menu_fifo = open("/tmp/lvgl_input", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (menu_fifo < 0 && errno != ENXIO)
            break;
        if (menu_fifo < 0)
            usleep(10 * 1000);
    }
    return menu_fifo;
}

size_t menu_fifo_send(const std::string &tokens)
{
    size_t mark = menu_log_size();
    for (int attempt = 0; attempt < 2; attempt++) {
        int fd = menu_fifo_writer();
        if (fd < 0) {
            fprintf(stderr, "menu_fifo_send: no reader on /tmp/lvgl_input\n");
            return mark;
        }
        ssize_t n = write(fd, tokens.data(), tokens.size());
        if (n == (ssize_t)tokens.size())
            return mark;
        if (n < 0 && errno == EPIPE) { // the menu that read it has ended: a new one's FIFO
            close(menu_fifo);
            menu_fifo = -1;
            continue;
        }
        fprintf(stderr, "menu_fifo_send: short write (%zd of %zu): %s\n", n, tokens.size(), strerror(errno));
        return mark;
    }
    fprintf(stderr, "menu_fifo_send: the menu's FIFO has no reader\n");
    return mark;
}

size_t menu_press(const char *key)
{
    size_t mark = menu_log_size();
    std::string reply = tk_board(std::string("press ") + key + " 200");
    if (reply.rfind("OK", 0) != 0)
        fprintf(stderr, "menu_press %s: %s\n", key, reply.c_str());
    return mark;
}

// The menu's start (fonts, pictures, the first frames) is the slowest step on a busy
// machine: it gets four times the usual bound.
#define MENU_START_WAIT_MS (4 * TK_WAIT_MS)

// -1 after naming the step that did not happen.
static int menu_start_failed(const char *step)
{
    fprintf(stderr, "menu_program_start: %s\n", step);
    return -1;
}

int menu_program_start(menu_program_t *p)
{
    *p = {-1, -1, -1, -1};
    p->card = tk_start_peer({"sd_sim"}, "/board/.frame/sd.sock");
    if (p->card < 0 || tk_board("sd insert 300").rfind("OK", 0) != 0 ||
        tk_sh("mount -t vfat /dev/mmcblk1p1 /mnt/sdcard && mkdir -p /mnt/sdcard/video") != 0)
        return menu_start_failed("no card mounted");
    p->keyboard = tk_start_peer({"vq_keyboard"}, "/tmp/vq_keyboard.sock", "/var/log/vq_keyboard.out");
    if (p->keyboard < 0)
        return menu_start_failed("vq_keyboard did not start");
    p->panel = tk_start_peer({"panel_sim"}, "/board/.frame/snapshot.sock", "/var/log/panel_sim.out");
    if (p->panel < 0)
        return menu_start_failed("panel_sim did not start");
    return menu_program_start_menu(p);
}

int menu_program_start_menu(menu_program_t *p, const std::vector<std::string> &env)
{
    size_t start = menu_log_size(); // an earlier run's lines stay in the log
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back("visor_menu_app");
    p->menu = tk_start(argv);
    if (!tk_wait_text(MENU_PROGRAM_LOG, "[VQKEY] connected via TCP SUBSCRIBE", MENU_START_WAIT_MS, start))
        return menu_start_failed("the menu did not subscribe to the key daemon");
    size_t mark = menu_press("OK");
    if (!tk_wait_text(MENU_PROGRAM_LOG, "[APP] app_init complete", MENU_START_WAIT_MS, mark))
        return menu_start_failed("the menu did not build its screens after OK");
    return 0;
}

void menu_program_stop(menu_program_t *p)
{
    for (pid_t pid : {p->menu, p->panel, p->keyboard})
        if (pid > 0)
            tk_stop(pid);
    tk_sh("umount /mnt/sdcard");
    if (p->card > 0) {
        tk_board("sd remove"); // the next start inserts a card of its own
        tk_stop(p->card);
    }
    if (menu_fifo >= 0)
        close(menu_fifo);
    menu_fifo = -1;
    *p = {-1, -1, -1, -1};
}
