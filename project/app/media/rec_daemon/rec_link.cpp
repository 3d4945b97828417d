// The recorder's link check: device-control event 16 before each start, switched
// off for the rest of the process once the soak run state has read "testing".
#include "rec_daemon.h"
#include "rec_log.h"

#include "devctl_client.h"

#include <stdio.h>
#include <string.h>

enum { REC_AGING_LINE_MAX = 31 };

static struct {
    bool aging_mode;
} rec_link;

int rec_aging_text_is_testing(const char *text)
{
    char line[REC_AGING_LINE_MAX + 1];
    snprintf(line, sizeof line, "%s", text);
    line[strcspn(line, "\r\n")] = 0;
    return strcmp(line, "testing") == 0;
}

void aging_mode_check(void)
{
    FILE *f = fopen(REC_AGING_STATE, "re");
    if (!f)
        return;
    char line[REC_AGING_LINE_MAX + 1];
    bool testing = fgets(line, sizeof line, f) && rec_aging_text_is_testing(line);
    fclose(f);
    if (testing && !rec_link.aging_mode) {
        rec_link.aging_mode = true;
        rec_log(REC_TAG_MAIN, "aging mode detected, k4x7 link check disabled\n");
    }
}

int rec_aging_mode(void)
{
    return rec_link.aging_mode;
}

int rec_link_up(void)
{
    if (rec_link.aging_mode)
        return 1;
    aging_mode_check();
    if (rec_link.aging_mode)
        return 1;
    uint8_t link = 0;
    return devctl_query_osd(nullptr, nullptr, nullptr, &link, nullptr, nullptr, nullptr) == 0 && link ? 1 : 0;
}
