// Capture channels of the stand-in: each enabled channel runs the synthetic source
// at 60 frames per second into its buffers while its capture device file reads
// other than "0" (the FPGA sends a picture); a missing device cannot be enabled.
#include "rk_internal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
struct vi_chn {
    VI_PIPE pipe = 0;
    VI_CHN chn = 0;
    VI_CHN_ATTR_S attr{};
    bool attr_set = false;
    bool enabled = false;
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    std::shared_ptr<mb_pool> pool;
};
}

enum { VI_FPS = 60, VI_SIGNAL_CHECK_FRAMES = 6, VI_NO_SIGNAL_WAIT_MS = 100, VI_MAX_SIDE = 4096 };

static struct {
    std::mutex lock;
    std::map<std::pair<int, int>, std::shared_ptr<vi_chn>> chns;
    std::atomic<unsigned long long> frames{0};
} rk_vi;

static std::shared_ptr<vi_chn> vi_find(VI_PIPE pipe, VI_CHN chn, bool create)
{
    std::lock_guard<std::mutex> g(rk_vi.lock);
    auto key = std::make_pair(pipe, chn);
    auto it = rk_vi.chns.find(key);
    if (it != rk_vi.chns.end())
        return it->second;
    if (!create)
        return nullptr;
    auto c = std::make_shared<vi_chn>();
    c->pipe = pipe;
    c->chn = chn;
    rk_vi.chns[key] = c;
    return c;
}

// The capture device file: "0" while the FPGA sends no picture.
static bool vi_signal_on(const char *entity)
{
    int fd = open(entity, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    close(fd);
    return n == 1 && c != '0';
}

// The 60 fps schedule of a capture thread: slot n is due n / 60 s after the
// origin. A frame carries its slot's time, not the moment it was delivered, so a
// late wake-up on a busy machine leaves the time stamps evenly spaced.
struct vi_schedule {
    std::chrono::steady_clock::time_point origin;
    long long origin_us; // the origin on the rk_now_us clock
    unsigned long long slot;
};

static long long vi_slot_us(unsigned long long slot)
{
    return (long long)(slot * 1000000ULL / VI_FPS);
}

static std::chrono::steady_clock::time_point vi_due(const vi_schedule &s)
{
    return s.origin + std::chrono::microseconds(vi_slot_us(s.slot));
}

// The first slot due at or after at.
static unsigned long long vi_slot_from(const vi_schedule &s, std::chrono::steady_clock::time_point at)
{
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(at - s.origin).count();
    return us <= 0 ? 0 : ((unsigned long long)us * VI_FPS + 999999ULL) / 1000000ULL;
}

static void vi_capture(std::shared_ptr<vi_chn> c)
{
    using clock = std::chrono::steady_clock;
    const MPP_CHN_S src = {RK_ID_VI, c->pipe, c->chn};
    const int w = (int)c->attr.stSize.u32Width, h = (int)c->attr.stSize.u32Height;
    RK_U32 frame_no = 0;
    int check_in = 0;
    bool signal = false;
    vi_schedule sched = {clock::now(), rk_now_us(), 0};
    for (;;) {
        {
            std::unique_lock<std::mutex> l(c->lock);
            if (c->wake.wait_until(l, vi_due(sched), [&] { return c->stop; }))
                break;
        }
        auto now = clock::now();
        // Fell behind by more than a frame: drop the missed slots rather than burst.
        unsigned long long current = vi_slot_from(sched, now);
        if (current > sched.slot + 1)
            sched.slot = current - 1;
        const long long pts = sched.origin_us + vi_slot_us(sched.slot);
        sched.slot++;
        if (--check_in <= 0) {
            signal = vi_signal_on(c->attr.stIspOpt.aEntityName);
            check_in = VI_SIGNAL_CHECK_FRAMES;
        }
        if (!signal) {
            check_in = 0;
            sched.slot = vi_slot_from(sched, now + std::chrono::milliseconds(VI_NO_SIGNAL_WAIT_MS));
            continue;
        }
        frame_no++;
        rk_vi.frames++;
        if (!sys_is_bound(src))
            continue;
        MB_BLK blk = mb_pool_get(c->pool);
        if (!blk)
            continue; // every buffer is still downstream
        vi_source_render((RK_U8 *)mb_vir(blk), w, h, w * 3, frame_no);
        VIDEO_FRAME_S f{};
        f.pMbBlk = blk;
        f.u32Width = f.u32VirWidth = (RK_U32)w;
        f.u32Height = f.u32VirHeight = (RK_U32)h;
        f.enPixelFormat = RK_FMT_RGB888;
        f.u64PTS = (RK_U64)pts;
        f.u32TimeRef = frame_no;
        sys_deliver(src, f);
        mb_unref(blk);
    }
}

RK_S32 RK_MPI_VI_SetChnAttr(VI_PIPE pipe, VI_CHN chn, const VI_CHN_ATTR_S *attr)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VI_SetChnAttr"))
        return code;
    if (!attr)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_NULL_PTR);
    if (sys_ready())
        return RK_ERR_DEF(RK_ID_VI, RK_EC_NOTREADY);
    if (pipe < 0 || pipe > 15 || chn < 0 || chn > 3)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_INVALID_CHNID);
    if (attr->stSize.u32Width == 0 || attr->stSize.u32Height == 0 || attr->stSize.u32Width > VI_MAX_SIDE ||
        attr->stSize.u32Height > VI_MAX_SIDE || attr->stIspOpt.aEntityName[0] == 0)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_ILLEGAL_PARAM);
    if (attr->enPixelFormat != RK_FMT_RGB888)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_NOT_SUPPORT);
    auto c = vi_find(pipe, chn, true);
    std::lock_guard<std::mutex> g(c->lock);
    if (c->enabled)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_NOT_PERM);
    c->attr = *attr;
    c->attr.stIspOpt.aEntityName[MAX_VI_ENTITY_NAME_LEN - 1] = 0;
    c->attr_set = true;
    return RK_SUCCESS;
}

RK_S32 RK_MPI_VI_EnableChn(VI_PIPE pipe, VI_CHN chn)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VI_EnableChn"))
        return code;
    if (sys_ready())
        return RK_ERR_DEF(RK_ID_VI, RK_EC_NOTREADY);
    auto c = vi_find(pipe, chn, false);
    if (!c)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_NOT_CONFIG);
    std::lock_guard<std::mutex> g(c->lock);
    if (!c->attr_set)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_NOT_CONFIG);
    if (c->enabled)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_EXIST);
    struct stat st;
    if (stat(c->attr.stIspOpt.aEntityName, &st) != 0)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_UNEXIST);
    RK_U32 bufs = c->attr.stIspOpt.u32BufCount ? c->attr.stIspOpt.u32BufCount : 1;
    c->pool = mb_pool_create((size_t)c->attr.stSize.u32Width * c->attr.stSize.u32Height * 3, (int)bufs);
    if (!c->pool)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_NOMEM);
    c->stop = false;
    c->enabled = true;
    c->thread = std::thread(vi_capture, c);
    return RK_SUCCESS;
}

static void vi_stop(const std::shared_ptr<vi_chn> &c)
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(c->lock);
        if (!c->enabled)
            return;
        c->stop = true;
        c->enabled = false;
        t = std::move(c->thread);
    }
    c->wake.notify_all();
    if (t.joinable())
        t.join();
    mb_pool_close(c->pool);
    c->pool.reset();
}

RK_S32 RK_MPI_VI_DisableChn(VI_PIPE pipe, VI_CHN chn)
{
    if (RK_S32 code = RK_STUB_FAIL("RK_MPI_VI_DisableChn"))
        return code;
    auto c = vi_find(pipe, chn, false);
    if (!c || !c->enabled)
        return RK_ERR_DEF(RK_ID_VI, RK_EC_UNEXIST);
    vi_stop(c);
    return RK_SUCCESS;
}

bool vi_chn_exists(VI_PIPE pipe, VI_CHN chn)
{
    auto c = vi_find(pipe, chn, false);
    if (!c)
        return false;
    std::lock_guard<std::mutex> g(c->lock);
    return c->attr_set;
}

void vi_teardown()
{
    std::map<std::pair<int, int>, std::shared_ptr<vi_chn>> chns;
    {
        std::lock_guard<std::mutex> g(rk_vi.lock);
        chns.swap(rk_vi.chns);
    }
    for (auto &it : chns)
        vi_stop(it.second);
}

void vi_stub_state(rk_stub_state_t *st)
{
    auto c = vi_find(8, 0, false);
    if (!c)
        return;
    std::lock_guard<std::mutex> g(c->lock);
    st->vi_attr_set = c->attr_set;
    st->vi_enabled = c->enabled;
}

void vi_stub_stats(rk_stub_stats_t *st)
{
    st->vi_frames = rk_vi.frames;
}
