// Soak run state "/userdata/aging_run_state" (one word and a newline) and the result
// file "/userdata/aging_result.json" (one key per line), each written whole and fsynced.
#include "ag_runstate.h"

#include "ag_arbiter.h"
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_text.h"
#include "ag_workflow.h"
#include "fdio.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps the run state and the run's outcome on storage. The workflow checks the state found at
// boot to tell that the last run was interrupted, and the result file is built from the shared
// record. Both writers create the directory if needed, truncate the target, write, fsync and
// close, and give -1 when the open or a write fails. The workflow puts the end time and the final
// stage into the record before it calls result_file_write, because the verdict and the duration
// are derived from them.
#define AG_USERDATA_DIR "/userdata"

const char *runstate_name(int state)
{
    return state == AG_RUN_TESTING ? "testing" : state == AG_RUN_DONE ? "done" : "idle";
}

// Only the start of the first line is compared, so the newline that runstate_write adds does not
// matter. A missing or empty file and an unknown word all read as idle, so the caller has no error
// to handle.
ag_run_state_t runstate_read()
{
    FILE *f = fopen(AG_RUNSTATE_PATH, "re");
    if (!f)
        return AG_RUN_IDLE;
    char line[32] = "";
    bool ok = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!ok)
        return AG_RUN_IDLE;
    if (strncmp(line, "testing", 7) == 0)
        return AG_RUN_TESTING;
    if (strncmp(line, "done", 4) == 0)
        return AG_RUN_DONE;
    return AG_RUN_IDLE;
}

int runstate_write(ag_run_state_t state)
{
    mkdir(AG_USERDATA_DIR, 0755);
    int fd = open(AG_RUNSTATE_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        AG_LOGE("runstate: open(%s) failed", AG_RUNSTATE_PATH);
        return -1;
    }
    const char *word = runstate_name(state);
    if (fdio_write_all(fd, word, strlen(word)) != 0 || fdio_write_all(fd, "\n", 1) != 0) {
        AG_LOGE("runstate: write failed");
        close(fd);
        return -1;
    }
    // Success is reported only after the fsync, because the word has to be there for the next boot
    // even when power is cut soon after.
    fsync(fd);
    close(fd);
    AG_LOGI("runstate: wrote '%s' → %s", word, AG_RUNSTATE_PATH);
    return 0;
}

static const char *stage_result_word(int v)
{
    return v == AG_RESULT_PASS ? "pass" : v == AG_RESULT_FAIL ? "fail" : "pending";
}

int result_file_write(const ag_result_t *rec, ag_run_state_t boot_state)
{
    // A crashed run leaves no result, also when the workflow ends while the crash
    // handler stops the recorder.
    if (ag_crashing())
        return -1;
    // A time that was never set stays an empty string in the file, while its epoch field shows 0.
    char start_s[32] = "", end_s[32] = "";
    if (rec->start_time)
        fmt_wall_time(rec->start_time, start_s, sizeof start_s);
    if (rec->end_time)
        fmt_wall_time(rec->end_time, end_s, sizeof end_s);
    // An end that is unset or not later than the start gives 0 rather than a negative number; 1000
    // to 4600 gives 3600.
    long long duration = rec->start_time < rec->end_time ? (long long)(rec->end_time - rec->start_time) : 0;
    // A run stopped before its last stage ended is no pass, even with nothing latched.
    const char *result = rec->failed || rec->stage != AG_STAGE_FINISHED ? "fail" : "pass";
    char detail_raw[256];
    snprintf(detail_raw, sizeof detail_raw, "%s", rec->fail_detail);
    char sn_raw[64];
    snprintf(sn_raw, sizeof sn_raw, "%s", rec->sn[0] ? rec->sn : "unknown");
    char text[1024];
    // The strings returned by ag_json_safe live until this whole call ends, so their c_str()
    // pointers stay valid while snprintf reads them. Slots 1 to 3 of stage_result are indexed by
    // the ag_stage_t numbers.
    int n = snprintf(text, sizeof text,
                     "{\n"
                     "  \"sn\": \"%s\",\n"
                     "  \"result\": \"%s\",\n"
                     "  \"boot_state\": \"%s\",\n"
                     "  \"start_time\": \"%s\",\n"
                     "  \"start_epoch\": %lld,\n"
                     "  \"end_time\": \"%s\",\n"
                     "  \"end_epoch\": %lld,\n"
                     "  \"duration_s\": %lld,\n"
                     "  \"stage_fpv\": \"%s\",\n"
                     "  \"stage_playback\": \"%s\",\n"
                     "  \"stage_dp_cast\": \"%s\",\n"
                     "  \"fail_src\": \"%s\",\n"
                     "  \"fail_detail\": \"%s\"\n"
                     "}\n",
                     ag_json_safe(sn_raw).c_str(), result, runstate_name(boot_state), start_s,
                     (long long)rec->start_time, end_s, (long long)rec->end_time, duration,
                     stage_result_word(rec->stage_result[1]), stage_result_word(rec->stage_result[2]),
                     stage_result_word(rec->stage_result[3]), rec->failed ? src_name_en(rec->fail_src) : "",
                     ag_json_safe(detail_raw).c_str());
    // snprintf returns the length the full text needs, so 1023 fits and 1024 means it was cut.
    // This check stands before the truncating open, so a text that does not fit leaves the
    // existing file as it was.
    if (n <= 0 || n >= (int)sizeof text)
        return -1;
    mkdir(AG_USERDATA_DIR, 0755);
    int fd = open(AG_RESULT_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        AG_LOGE("runstate: open(%s) failed", AG_RESULT_PATH);
        return -1;
    }
    bool ok = fdio_write_all(fd, text, (size_t)n) == 0;
    fsync(fd);
    close(fd);
    if (!ok) {
        AG_LOGE("runstate: write %s failed", AG_RESULT_PATH);
        return -1;
    }
    AG_LOGI("runstate: result → %s (result=%s boot_state=%s)", AG_RESULT_PATH, result,
            runstate_name(boot_state));
    return 0;
}

void result_file_remove()
{
    if (unlink(AG_RESULT_PATH) == 0)
        AG_LOGI("runstate: removed the earlier run's %s", AG_RESULT_PATH);
}
