// The keyword handler of the voice daemon and the wake state it keeps: recorder
// signals through killall, LED requests, menu FIFO lines and the wake beep.
#include "voice_actions.h"

#include "kws_engine.h"
#include "rgbled_client.h"
#include "voice_beep.h"
#include "voice_state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#define VOICE_LIGHT_RED 25
#define VOICE_LIGHT_GREEN 0
#define VOICE_LIGHT_BLUE 50

static struct {
    voice_wake_t wake;
} voice_actions;

void voice_actions_init()
{
    voice_wake_end(&voice_actions.wake);
}

void voice_actions_tick(long long now_ms)
{
    if (!voice_wake_expire(&voice_actions.wake, now_ms))
        return;
    printf("[KWS] 唤醒超时（%ds），自动回到监听状态\n", VOICE_WAKE_WINDOW_S);
    for (int lang = 0; lang < KWS_LANG_COUNT; lang++)
        kws_reset(lang);
}

static void voice_menu_fifo(const char *message)
{
    int fd = open(VOICE_MENU_FIFO, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "[KWS] fifo: open %s failed: %s\n", VOICE_MENU_FIFO, strerror(errno));
        return;
    }
    size_t len = strlen(message);
    if (write(fd, message, len) != (ssize_t)len)
        fprintf(stderr, "[KWS] fifo: write failed: %s\n", strerror(errno));
    close(fd);
}

// Signals the recorder by name through killall and reports the outcome.
static void voice_signal_recorder(int sig, const char *sig_name, const char *sent_text)
{
    char cmd[128];
    snprintf(cmd, sizeof cmd, "killall -%d %s >/dev/null 2>&1", sig, VOICE_REC_DAEMON);
    int ret = system(cmd);
    if (ret == 0) {
        printf("%s\n", sent_text);
        return;
    }
    fprintf(stderr, "[KWS] killall -%s %s failed (ret=%d)\n", sig_name, VOICE_REC_DAEMON, ret);
    fprintf(stderr, "[ACTION] 信号发送失败（%s 是否运行？）\n", VOICE_REC_DAEMON);
}

static void voice_banner(int lang, const char *keyword)
{
    printf("\n");
    printf("╔══════════════════════════════════════════╗\n");
    printf("║  ★  唤醒词 / 关键词触发！               ║\n");
    printf("║  语言  : %-30s  ║\n", kws_lang_name(lang));
    printf("║  关键词: %-30s  ║\n", keyword);
    printf("╚══════════════════════════════════════════╝\n");
    printf("\n");
}

static void voice_command(voice_label_t label)
{
    switch (label) {
    case VOICE_LABEL_START_RECORDING:
        printf("[ACTION] 开始录像 → killall -USR1 %s\n", VOICE_REC_DAEMON);
        voice_signal_recorder(SIGUSR1, "USR1", "[ACTION] 已发送开始录制信号");
        break;
    case VOICE_LABEL_STOP_RECORDING:
        printf("[ACTION] 停止录像 → killall -USR2 %s\n", VOICE_REC_DAEMON);
        voice_signal_recorder(SIGUSR2, "USR2", "[ACTION] 已发送停止录制信号");
        break;
    case VOICE_LABEL_LIGHTS_ON: {
        printf("[ACTION] 打开灯光 → rgbled fill + effect\n");
        int fill = rgbled_set_fill_rgb(VOICE_LIGHT_RED, VOICE_LIGHT_GREEN, VOICE_LIGHT_BLUE);
        int effect = rgbled_set_fill_effect(RGBLED_EFFECT_WAVE, 0, 0);
        voice_menu_fifo("LED_ON\n");
        if (fill != 0 || effect != 0)
            fprintf(stderr, "[ACTION] LED 打开失败（vq_rgbled 是否运行？）\n");
        else
            printf("[ACTION] LED 已打开\n");
        break;
    }
    case VOICE_LABEL_LIGHTS_OFF: {
        printf("[ACTION] 关闭灯光 → rgbled STATIC + black\n");
        int effect = rgbled_set_fill_effect(RGBLED_EFFECT_STATIC, 0, 0);
        int fill = rgbled_set_fill_rgb(0, 0, 0);
        voice_menu_fifo("LED_OFF\n");
        if (fill != 0 || effect != 0)
            fprintf(stderr, "[ACTION] LED 关闭失败（vq_rgbled 是否运行？）\n");
        else
            printf("[ACTION] LED 已关闭\n");
        break;
    }
    default:
        break;
    }
}

void voice_actions_keyword(int lang, const char *keyword, long long now_ms)
{
    voice_banner(lang, keyword);
    voice_label_t label = voice_label_of(keyword);
    if (label == VOICE_LABEL_NONE)
        return;
    if (label == VOICE_LABEL_WAKE) {
        printf("[ACTION] 语音唤醒！说命令吧...\n");
        voice_wake_start(&voice_actions.wake, now_ms);
        printf("[KWS] 已唤醒，%ds 内等待命令...\n", VOICE_WAKE_WINDOW_S);
        voice_beep_request();
        return;
    }
    // A command needs a wake phrase that is still fresh now.
    voice_actions_tick(now_ms);
    if (!voice_actions.wake.awake) {
        printf("[ACTION] 忽略 — 未唤醒，请先说唤醒词\n");
        return;
    }
    voice_command(label);
    kws_reset(lang);
    printf("[KWS] %s stream reset\n", kws_lang_name(lang));
    voice_wake_end(&voice_actions.wake);
}
