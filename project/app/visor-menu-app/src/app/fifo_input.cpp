// The menu's FIFO /tmp/lvgl_input: creation, the non-blocking read of each main-loop
// pass, reopening after the last writer closed, and the tokens ("LED_ON", "LED_OFF",
// key words handed to app_inject_key).
#include "fifo_input.h"

#include "app_state.h"
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Turns words written to a named pipe into a setting change or key presses. fifo_input_open stores
// the path and descriptor here; fifo_input_poll reads that descriptor and hands the bytes to
// fifo_input_tokens, which acts on the words in order. The path is kept so that poll can reopen
// the pipe. Once the descriptor is -1, poll does nothing until fifo_input_open succeeds.
static struct {
    int fd = -1;
    std::string path;
} fifo;

static const struct {
    const char *token;
    uint32_t key;
} fifo_keys[] = {
    {"up", LV_KEY_UP},       {"down", LV_KEY_DOWN},   {"left", LV_KEY_LEFT},
    {"right", LV_KEY_RIGHT}, {"enter", LV_KEY_ENTER}, {"esc", LV_KEY_ESC},
    {"back", LV_KEY_ESC},    {"next", LV_KEY_NEXT},   {"prev", LV_KEY_PREV},
    {"delete", LV_KEY_BACKSPACE},
};

uint32_t fifo_token_key(const char *token)
{
    for (const auto &k : fifo_keys)
        if (strcmp(token, k.token) == 0)
            return k.key;
    return 0;
}

static void fifo_led_set(bool on)
{
    printf("[FIFO] %s → updating settings\n", on ? "LED_ON" : "LED_OFF");
    menu_settings_t *s = settings_get_mutable();
    // An unchanged value returns before the save, so a repeated LED_ON does not store the settings
    // again.
    if (s->led_enabled == on)
        return;
    s->led_enabled = on;
    settings_save();
}

void fifo_input_tokens(const char *data, size_t len)
{
    // The read bytes carry no terminator and strtok_r writes into its input, hence the copy.
    std::string text(data, len);
    char *save = nullptr;
    for (char *tok = strtok_r(&text[0], " \t\n", &save); tok; tok = strtok_r(nullptr, " \t\n", &save)) {
        if (strcmp(tok, "LED_ON") == 0) {
            fifo_led_set(true);
        } else if (strcmp(tok, "LED_OFF") == 0) {
            fifo_led_set(false);
        } else if (uint32_t key = fifo_token_key(tok)) {
            printf("[FIFO] injecting key '%s' (%u)\n", tok, key);
            app_inject_key(key);
        }
    }
}

// Opens the read end; a path that is not a FIFO (made by someone else meanwhile) is refused.
static int fifo_open_read(const char *path)
{
    // Without O_NONBLOCK this open would hold up the main loop until a writer came.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int fifo_input_open(const char *path)
{
    fifo.path = path;
    unlink(path);
    // With a umask of 022 the mode would come out as 0644, so the mask is cleared for this one
    // call.
    mode_t old_mask = umask(0);
    int made = mkfifo(path, 0666);
    umask(old_mask);
    if (made != 0) {
        printf("[FIFO] mkfifo failed: %s\n", strerror(errno));
        return -1;
    }
    fifo.fd = fifo_open_read(path);
    if (fifo.fd < 0)
        printf("[FIFO] open failed: %s\n", strerror(errno));
    else
        printf("[FIFO] listening on %s\n", path);
    return fifo.fd;
}

void fifo_input_poll()
{
    if (fifo.fd < 0)
        return;
    char buf[FIFO_INPUT_READ_MAX];
    ssize_t n = read(fifo.fd, buf, sizeof(buf));
    if (n > 0) {
        fifo_input_tokens(buf, (size_t)n);
    } else if (n == 0) {
        // A read of 0 means that no writer has the pipe open. With a writer connected but nothing
        // sent, read gives -1, and the descriptor is kept.
        close(fifo.fd);
        fifo.fd = fifo_open_read(fifo.path.c_str());
        if (fifo.fd < 0)
            printf("[FIFO] open failed: %s\n", strerror(errno));
    }
}

int fifo_input_fd()
{
    return fifo.fd;
}
