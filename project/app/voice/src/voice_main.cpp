// voice_cmd: the voice-command daemon. Start-up (daemon form, beep child, spotters,
// threads), the ready text, the wait for SIGINT or SIGTERM and the orderly stop.
#include "kws_engine.h"
#include "voice_actions.h"
#include "voice_beep.h"
#include "voice_threads.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

static volatile sig_atomic_t voice_quit;

static void voice_on_signal(int)
{
    voice_quit = 1;
}

static void voice_usage(const char *prog)
{
    printf("Usage: %s [-f|--foreground] [-h|--help]\n", prog);
    printf("  -f  前台运行（默认后台 daemon 模式）\n");
    printf("  -h  显示帮助\n");
}

// Detaches: fork, setsid, fork again; standard input from /dev/null, the outputs stay.
static void voice_daemonize()
{
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        exit(1);
    }
    if (pid > 0)
        exit(0);
    if (setsid() < 0) {
        perror("setsid");
        exit(1);
    }
    pid = fork();
    if (pid < 0) {
        perror("fork2");
        exit(1);
    }
    if (pid > 0)
        exit(0);
    int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0) {
        dup2(fd, 0);
        if (fd > 0)
            close(fd);
    }
}

// One block under the stream's lock: the threads started just before print their first
// lines at the same time, and a line of theirs must not land inside it.
static void voice_ready_text()
{
    flockfile(stdout);
    printf("\n[main] 语音控制就绪！\n");
    printf("  中文唤醒词: 你好鹤屿 / 你好青梧\n");
    printf("  英文唤醒词: hey crane isle\n");
    printf("  中文命令:   开始录像 / 停止录像 / 别录了\n");
    printf("              打开灯光 / 关闭灯光 / 关灯 / 把灯关了 / 关上灯\n");
    printf("              已适配四川/南方口音(无翘舌音、无后鼻音)\n");
    printf("  英文命令:   start recording / stop recording\n");
    printf("              turn on the light / turn off the light\n");
    printf("  录制控制:   信号 → %s (SIGUSR1/SIGUSR2)\n", VOICE_REC_DAEMON);
    printf("  灯光控制:   IPC → vq_rgbled (rgbled_set_fill_*)\n");
    printf("\n");
    funlockfile(stdout);
}

int main(int argc, char **argv)
{
    int foreground = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "-f") == 0 || strcmp(argv[i], "--foreground") == 0) {
            foreground = 1;
        } else if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            voice_usage(argv[0]);
            return 0;
        }
    }
    if (!foreground)
        voice_daemonize();

    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = voice_on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    printf("==============================================\n");
    printf("  KWS Demo — 语音控制（中英文唤醒词 + 关键词）\n");
    printf("  Platform: RV1126B FPV\n");
    printf("==============================================\n");
    printf("[main] 正在加载模型（首次加载较慢，请稍候...）\n");

    voice_beep_start();

    if (kws_init() != 0) {
        fprintf(stderr, "[main] KWS 初始化失败，请检查模型文件路径\n");
        fprintf(stderr, "       期望路径: %s\n", KWS_MODEL_ROOT);
        voice_beep_stop();
        return 1;
    }
    if (voice_threads_start() != 0) {
        fprintf(stderr, "[main] KWS 启动失败\n");
        kws_destroy();
        voice_beep_stop();
        return 1;
    }
    voice_ready_text();

    while (!voice_quit)
        sleep(1);

    printf("\n[main] 正在退出...\n");
    voice_threads_stop();
    kws_destroy();
    voice_beep_stop();
    return 0;
}
