// Stand-in service for the watchdog test, copied under each watched name: logs its
// start (name, arguments, niceness) to /tmp/standin/log and runs until SIGTERM;
// /tmp/standin/<name>.crash makes it exit at once (every start while the file is empty,
// the next N starts while it holds N), <name>.stubborn ignore SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

static volatile sig_atomic_t standin_term;
static void standin_on_term(int) { standin_term = 1; }

int main(int argc, char **argv)
{
    const char *slash = strrchr(argv[0], '/');
    std::string name = slash ? slash + 1 : argv[0];
    std::string dir = "/tmp/standin/";
    FILE *log = fopen((dir + "log").c_str(), "a");
    if (log) {
        fprintf(log, "%s", name.c_str());
        for (int i = 1; i < argc; i++)
            fprintf(log, " %s", argv[i]);
        fprintf(log, " (nice=%d pid=%d)\n", getpriority(PRIO_PROCESS, 0), (int)getpid());
        fclose(log);
    }
    if (FILE *crash = fopen((dir + name + ".crash").c_str(), "r+")) {
        int left = -1;
        if (fscanf(crash, "%d", &left) != 1)
            left = -1;
        if (left > 0) {
            rewind(crash);
            fprintf(crash, "%d\n", left - 1);
        }
        fclose(crash);
        if (left != 0)
            return 1;
    }
    signal(SIGTERM, access((dir + name + ".stubborn").c_str(), F_OK) == 0 ? SIG_IGN : standin_on_term);
    while (!standin_term)
        pause();
    return 0;
}
