// visor_menu_app and its peers on the board for the program tests.
#include "menu_program.h"

#include "testkit.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

size_t menu_log_size() { return tk_read_file(MENU_PROGRAM_LOG).size(); }

bool menu_log_wait(const std::string &needle, size_t from)
{
    return tk_wait_text(MENU_PROGRAM_LOG, needle, TK_WAIT_MS, from);
}

size_t menu_fifo_send(const std::string &tokens)
{
    size_t mark = menu_log_size();
    // The menu reopens the FIFO after each writer has gone: until it has, there is no
    // reader and the open fails with ENXIO.
    int fd = open("/tmp/lvgl_input", O_WRONLY | O_NONBLOCK);
    for (int waited = 0; fd < 0 && errno == ENXIO && waited < TK_WAIT_MS; waited += 10) {
        usleep(10 * 1000);
        fd = open("/tmp/lvgl_input", O_WRONLY | O_NONBLOCK);
    }
    if (fd >= 0) {
        if (write(fd, tokens.data(), tokens.size()) != (ssize_t)tokens.size())
            fprintf(stderr, "menu_fifo_send: short write\n");
        close(fd);
    } else {
        fprintf(stderr, "menu_fifo_send: no reader on /tmp/lvgl_input\n");
    }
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
    *p = {-1, -1, -1, -1};
}
