// The simulated panels (board_ctl word "snapshot"): what the FPGA shows, composed on
// request and saved as PNG, and shown in a window when started with --window and a
// display is available. The window's keys are the goggles' buttons, held as long as
// the key is held.
#include "board.h"
#include "board_picture.h"
#include "panel_board.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#ifdef VQ_PANEL_SDL
#include <SDL2/SDL.h>
#endif

// The window is a preview: ten pictures a second keep the composition cheap.
#define PANEL_WINDOW_PERIOD_MS 100
// A key tapped faster than the key daemon's three readings still makes one press.
#define PANEL_KEY_MIN_HOLD_MS 200

static struct {
    volatile sig_atomic_t running;
} panel;

static void panel_stop(int) { panel.running = 0; }

static void panel_picture(std::vector<uint8_t> &rgba, int *w, int *h)
{
    panel_logical_size(w, h);
    panel_inputs_t in;
    panel_read_inputs(in);
    panel_compose(in, *w, *h, rgba);
}

// "snapshot FILE.png": both panels, left then right, as one PNG.
static int panel_cmd(const std::vector<std::string> &args, std::string &reply)
{
    if (args.size() != 2) { // the word itself, then the file
        reply = "usage: snapshot FILE.png";
        return -1;
    }
    const std::string &file = args[1];
    std::vector<uint8_t> rgba;
    int w, h;
    panel_picture(rgba, &w, &h);
    errno = 0;
    if (board_write_png(file, w * 2, h, rgba) != 0) {
        reply = "cannot write " + file + ": " + strerror(errno ? errno : EIO);
        return -1;
    }
    reply = "saved " + file + " " + std::to_string(w * 2) + "x" + std::to_string(h);
    return 0;
}

#ifdef VQ_PANEL_SDL
struct panel_key_t {
    SDL_Keycode code;
    const char *button;
};

// Left-hand keys for the left buttons, the arrows for the right ones.
static const panel_key_t panel_keys[] = {
    {SDLK_w, "LEFT_UP"},        {SDLK_s, "LEFT_DOWN"},      {SDLK_UP, "RIGHT_UP"},   {SDLK_DOWN, "RIGHT_DOWN"},
    {SDLK_RETURN, "OK"},        {SDLK_KP_ENTER, "OK"},      {SDLK_ESCAPE, "BACK"},   {SDLK_BACKSPACE, "BACK"},
    {SDLK_r, "REC"},            {SDLK_3, "3D_SELECT"},
};
#define PANEL_KEYS (sizeof panel_keys / sizeof panel_keys[0])
#define PANEL_WINDOW_TITLE                                                                                               \
    "goggles panels   W/S: left up/down   Up/Down: right up/down   Enter: OK   Esc: BACK (hold 2 s: input)   "        \
    "R: REC   3: 3D"

// Each key's press time while held, and when a quick tap is let go.
static struct {
    long long down_ms[PANEL_KEYS];
    long long release_ms[PANEL_KEYS];
} panel_held;

static void panel_key(const SDL_KeyboardEvent &k)
{
    if (k.repeat)
        return;
    const long long now = board_now_ms();
    for (size_t i = 0; i < PANEL_KEYS; i++) {
        if (panel_keys[i].code != k.keysym.sym)
            continue;
        if (k.state == SDL_PRESSED) {
            panel_held.down_ms[i] = now;
            panel_held.release_ms[i] = 0;
            board_button_set(panel_keys[i].button, true);
        } else if (panel_held.down_ms[i]) {
            panel_held.release_ms[i] = panel_held.down_ms[i] + PANEL_KEY_MIN_HOLD_MS;
            panel_held.down_ms[i] = 0;
        }
    }
}

// Lets go of the taps that are due (all of them with all set); the milliseconds
// until the next one, or PANEL_WINDOW_PERIOD_MS.
static int panel_keys_release(bool all)
{
    const long long now = board_now_ms();
    long long wait = PANEL_WINDOW_PERIOD_MS;
    for (size_t i = 0; i < PANEL_KEYS; i++) {
        if (all && panel_held.down_ms[i]) {
            panel_held.down_ms[i] = 0;
            panel_held.release_ms[i] = now;
        }
        if (!panel_held.release_ms[i])
            continue;
        if (all || panel_held.release_ms[i] <= now) {
            panel_held.release_ms[i] = 0;
            board_button_set(panel_keys[i].button, false);
        } else if (panel_held.release_ms[i] - now < wait) {
            wait = panel_held.release_ms[i] - now;
        }
    }
    return (int)wait;
}

// Shows the panels until the window is closed or the peer stops; serves commands.
static int panel_window(int ctl)
{
    if ((!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) || SDL_Init(SDL_INIT_VIDEO) != 0)
        return -1;
    int w, h;
    panel_logical_size(&w, &h);
    SDL_Window *win = SDL_CreateWindow(PANEL_WINDOW_TITLE, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w,
                                       h / 2, SDL_WINDOW_RESIZABLE);
    SDL_Renderer *ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
    SDL_Texture *tex = ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w * 2, h)
                           : nullptr;
    if (!tex) {
        if (ren)
            SDL_DestroyRenderer(ren);
        if (win)
            SDL_DestroyWindow(win);
        SDL_Quit();
        return -1;
    }
    SDL_RenderSetLogicalSize(ren, w * 2, h);
    std::vector<uint8_t> rgba;
    bool open = true;
    int wait = PANEL_WINDOW_PERIOD_MS;
    while (panel.running && open) {
        struct pollfd p = {ctl, POLLIN, 0};
        if (poll(&p, 1, wait) > 0)
            board_peer_serve_one(ctl, panel_cmd);
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            if (ev.type == SDL_QUIT)
                open = false;
            else if (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP)
                panel_key(ev.key);
        }
        wait = panel_keys_release(false);
        int pw, ph;
        panel_picture(rgba, &pw, &ph);
        if (pw == w && ph == h) {
            SDL_UpdateTexture(tex, nullptr, rgba.data(), w * 2 * 4);
            SDL_RenderClear(ren);
            SDL_RenderCopy(ren, tex, nullptr, nullptr);
            SDL_RenderPresent(ren);
        }
    }
    panel_keys_release(true);
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}
#else
static int panel_window(int) { return -1; }
#endif

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    bool window = argc > 1 && strcmp(argv[1], "--window") == 0;
    if (argc > 2 || (argc == 2 && !window)) {
        fprintf(stderr, "usage: panel_sim [--window]\n");
        return 2;
    }
    struct sigaction sa = {};
    sa.sa_handler = panel_stop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int ctl = board_peer_listen("snapshot");
    if (ctl < 0)
        return 1;
    panel.running = 1;
    if (window && panel_window(ctl) != 0)
        printf("panel_sim: no display for a window; save what the panels show with: board_ctl snapshot FILE.png\n");
    while (panel.running) {
        struct pollfd p = {ctl, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0)
            board_peer_serve_one(ctl, panel_cmd);
    }
    close(ctl);
    return 0;
}
