// Start-up dump: appends the diopter calibration table to the SD card's startup.txt and
// restores the panels' optics shift stored in vendor storage (only when the dump file
// could be opened, so without an SD card the panels keep the driver's shift).
#include "cmd_util.h"
#include "optical.h"
#include "stn_cmds.h"
#include "stn_log.h"
#include "stn_parts.h"

#include <cerrno>
#include <cstring>

// Adds one text block per call to the dump file and, in the same pass, puts the stored shift
// values back into the panels. The shift is read from storage, written and read back while the
// file is still open, so its outcome lands in the same block as the table. Nothing is returned: a
// caller learns of a mismatch only from the file or the log.
#define DUMP_SOURCE "[VENDOR_STORAGE]"

void calib_dump()
{
    vendor_diopter_calib_t calib;
    vendor_load_diopter_calib(&calib);
    FILE *f = fopen(SD_STARTUP, "a");
    if (!f) {
        stn_log_w("[calib_dump] open " SD_STARTUP " failed: %s", strerror(errno));
        return;
    }
    struct tm tm = cmd_local_now();
    fprintf(f, "=== StationTest startup calibration dump ===\n");
    fprintf(f, "timestamp  : %04d-%02d-%02d %02d:%02d:%02d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min, tm.tm_sec);
    fprintf(f, "source     : %s\n\n", DUMP_SOURCE);
    fprintf(f, "idx  VD    diopter          left_steps  right_steps\n");
    fprintf(f, "---  ----  ---------------  ----------  -----------\n");
    // The stored count is clamped so that the loop stays inside left[] and right[]. The unclamped
    // count is still printed below the table.
    unsigned steps = calib.step_count < VENDOR_CALIB_STEPS_MAX ? calib.step_count : VENDOR_CALIB_STEPS_MAX;
    for (unsigned i = 0; i < steps; i++) {
        char label[40];
        // Each entry is 5 lower than the one before: index 0 gives 10, index 2 gives 0 and index 3
        // gives -5. The VD column is the index plus 2, so it starts at 0x02.
        optical_diopter_label(10 - 5 * (int)i, label, sizeof label);
        fprintf(f, "%3d  0x%02X  %-17s  %5u(0x%02X)  %5u(0x%02X)\n", (int)i, i + 2, label, calib.left[i], calib.left[i],
                calib.right[i], calib.right[i]);
    }
    fprintf(f, "step_count : %u\n\n", calib.step_count);

    vendor_xroptics_t shift;
    if (vendor_read_xroptics(&shift) != 0) {
        fprintf(f, "shift restore: no saved data, using default (0,0,0,0)\n\n");
        stn_log_w("[startup] no saved shift data, panels at default (0,0,0,0)");
    } else {
        // The stored l pair goes to the PANEL_R targets and the r pair to the PANEL_L ones. The
        // check below compares fields of the same name, so it passes only if shift_read_all
        // reports them with this same crossing.
        shift_write(PANEL_R_X, shift.lx);
        shift_write(PANEL_R_Y, shift.ly);
        shift_write(PANEL_L_X, shift.rx);
        shift_write(PANEL_L_Y, shift.ry);
        optics_shift_t back;
        shift_read_all(&back);
        bool ok = back.lx == shift.lx && back.ly == shift.ly && back.rx == shift.rx && back.ry == shift.ry;
        fprintf(f, "shift restore: wrote lx=%d ly=%d rx=%d ry=%d [from vendor_storage]\n", shift.lx, shift.ly, shift.rx,
                shift.ry);
        fprintf(f, "shift verify : read  lx=%d ly=%d rx=%d ry=%d %s\n\n", back.lx, back.ly, back.rx, back.ry,
                ok ? "[OK]" : "[MISMATCH!]");
        stn_log_w("[startup] shift restored: wrote lx=%d ly=%d rx=%d ry=%d, readback lx=%d ly=%d rx=%d ry=%d", shift.lx,
                  shift.ly, shift.rx, shift.ry, back.lx, back.ly, back.rx, back.ry);
    }
    fclose(f);
    stn_log_w("[calib_dump] " SD_STARTUP " appended, source=%s", DUMP_SOURCE);
}
