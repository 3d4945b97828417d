// Timers: due when lv_tick_elaps(last_run) >= period; the repeat count drops before the
// callback and a timer whose count reaches 0 deletes itself unless a timer was deleted
// during its callback. Any create or delete restarts the scan from the list head.
#include <algorithm>
#include <unordered_set>

#include "lv_internal.h"

static struct {
    std::vector<lv_timer_t *> list; // head first; new timers go to the head
    std::unordered_set<const lv_timer_t *> live;
    bool created;
    bool deleted;
    bool running;
    bool enabled;
} timers = {{}, {}, false, false, false, true};

static void assert_live(const lv_timer_t *t)
{
    if(!timers.live.count(t)) _lv_assert_fail("use of a deleted or unknown timer", __FILE__, __LINE__);
}

void _lv_timer_core_init(void) { timers.enabled = true; }

void _lv_timer_core_deinit(void)
{
    for(lv_timer_t *t : timers.list) lv_mem_free(t);
    timers.list.clear();
    timers.live.clear();
}

lv_timer_t *lv_timer_create_basic(void) { return lv_timer_create(NULL, 500, NULL); }

lv_timer_t *lv_timer_create(lv_timer_cb_t cb, uint32_t period, void *user_data)
{
    lv_timer_t *t = (lv_timer_t *)lv_mem_alloc(sizeof(lv_timer_t));
    LV_ASSERT_MALLOC(t);
    t->period = period;
    t->timer_cb = cb;
    t->repeat_count = -1;
    t->paused = 0;
    t->last_run = lv_tick_get();
    t->user_data = user_data;
    timers.list.insert(timers.list.begin(), t);
    timers.live.insert(t);
    timers.created = true;
    return t;
}

void lv_timer_del(lv_timer_t *t)
{
    assert_live(t);
    timers.list.erase(std::find(timers.list.begin(), timers.list.end(), t));
    timers.live.erase(t);
    lv_mem_free(t);
    timers.deleted = true;
}

void lv_timer_pause(lv_timer_t *t)
{
    assert_live(t);
    t->paused = 1;
}

void lv_timer_resume(lv_timer_t *t)
{
    assert_live(t);
    t->paused = 0;
}

void lv_timer_set_cb(lv_timer_t *t, lv_timer_cb_t cb)
{
    assert_live(t);
    t->timer_cb = cb;
}

void lv_timer_set_period(lv_timer_t *t, uint32_t period)
{
    assert_live(t);
    t->period = period;
}

void lv_timer_ready(lv_timer_t *t)
{
    assert_live(t);
    t->last_run = lv_tick_get() - t->period - 1;
}

void lv_timer_set_repeat_count(lv_timer_t *t, int32_t repeat_count)
{
    assert_live(t);
    t->repeat_count = repeat_count;
}

void lv_timer_reset(lv_timer_t *t)
{
    assert_live(t);
    t->last_run = lv_tick_get();
}

void lv_timer_enable(bool en) { timers.enabled = en; }

uint8_t lv_timer_get_idle(void) { return 0; }

lv_timer_t *lv_timer_get_next(lv_timer_t *t)
{
    if(t == NULL) return timers.list.empty() ? NULL : timers.list.front();
    auto it = std::find(timers.list.begin(), timers.list.end(), t);
    if(it == timers.list.end() || ++it == timers.list.end()) return NULL;
    return *it;
}

static uint32_t time_remaining(const lv_timer_t *t)
{
    uint32_t elapsed = lv_tick_elaps(t->last_run);
    return elapsed >= t->period ? 0 : t->period - elapsed;
}

// Runs t when due; true when it ran.
static bool timer_exec(lv_timer_t *t)
{
    if(t->paused) return false;
    bool exec = false;
    if(time_remaining(t) == 0) {
        int32_t original_repeat_count = t->repeat_count;
        if(t->repeat_count > 0) t->repeat_count--;
        t->last_run = lv_tick_get();
        if(t->timer_cb && original_repeat_count != 0) t->timer_cb(t);
        exec = true;
    }
    // A callback that deleted any timer may have deleted t: leave a spent timer to the
    // next scan, which deletes it then.
    if(!timers.deleted && t->repeat_count == 0) lv_timer_del(t);
    return exec;
}

uint32_t lv_timer_handler(void)
{
    if(timers.running || !timers.enabled) return 1;
    timers.running = true;
    bool restart;
    do {
        restart = false;
        timers.deleted = false;
        timers.created = false;
        size_t i = 0;
        while(i < timers.list.size()) {
            lv_timer_t *t = timers.list[i];
            if(timer_exec(t) && (timers.created || timers.deleted)) {
                restart = true;
                break;
            }
            // Without a callback only t itself can have gone (a spent one-shot).
            if(i < timers.list.size() && timers.list[i] == t) i++;
        }
    } while(restart);

    uint32_t till_next = LV_NO_TIMER_READY;
    for(lv_timer_t *t : timers.list) {
        if(!t->paused) till_next = std::min(till_next, time_remaining(t));
    }
    timers.running = false;
    return till_next;
}
