// The simulated panels (board_ctl word "snapshot"): what the FPGA shows, composed on
// request and saved as PNG, and shown in a window when started with --window and a
// display is available.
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
// Shows the panels until the window is closed or the peer stops; serves commands.
static int panel_window(int ctl)
{
    if ((!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) || SDL_Init(SDL_INIT_VIDEO) != 0)
        return -1;
    int w, h;
    panel_logical_size(&w, &h);
    SDL_Window *win = SDL_CreateWindow("goggles panels", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h / 2,
                                       SDL_WINDOW_RESIZABLE);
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
    while (panel.running && open) {
        struct pollfd p = {ctl, POLLIN, 0};
        if (poll(&p, 1, PANEL_WINDOW_PERIOD_MS) > 0)
            board_peer_serve_one(ctl, panel_cmd);
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            if (ev.type == SDL_QUIT)
                open = false;
        int pw, ph;
        panel_picture(rgba, &pw, &ph);
        if (pw == w && ph == h) {
            SDL_UpdateTexture(tex, nullptr, rgba.data(), w * 2 * 4);
            SDL_RenderClear(ren);
            SDL_RenderCopy(ren, tex, nullptr, nullptr);
            SDL_RenderPresent(ren);
        }
    }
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
