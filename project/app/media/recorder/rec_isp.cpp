// Image signal processor stub: the FPGA feeds the MIPI input directly, so there is
// nothing to set up; the calls only log.
#include "rec_log.h"
#include "rec_pipe.h"

int rec_isp_init(int cam_id)
{
    rec_log_bare(REC_TAG_ISP, "ISP stub: cam_id=%d (FPGA MIPI direct, no ISP needed)\n", cam_id);
    return 0;
}

int rec_isp_deinit(int cam_id)
{
    rec_log_bare(REC_TAG_ISP, "ISP stub: deinit cam_id=%d\n", cam_id);
    return 0;
}
