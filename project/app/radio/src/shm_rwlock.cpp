// The 32-byte process-shared read-write lock: one state word taken by
// compare-and-swap, waiters sleep on a futex sequence word (shared, not private).
// Writers are preferred so a steady stream of readers cannot starve them.
#include "shm_rwlock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// A sleeper re-checks the lock at least this often, so a lock re-initialised
// under it (its owner restarted) never leaves it asleep for good.
#define SHM_RWLOCK_SLICE_MS 100
#define SHM_RWLOCK_READERS_MAX (SHM_RWLOCK_WRITER - 1)

static long long shm_rwlock_now_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

static uint32_t load(const uint32_t *p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }

static bool swap(uint32_t *p, uint32_t expected, uint32_t desired)
{
    return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

static void shm_rwlock_wake(shm_rwlock_t *lock)
{
    __atomic_add_fetch(&lock->seq, 1, __ATOMIC_SEQ_CST);
    if (load(&lock->sleepers) != 0)
        syscall(SYS_futex, &lock->seq, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// futex()'s timeout is the kernel's old timespec, two longs on every target; the C
// library's timespec has a 64-bit tv_sec on a 32-bit target, which futex() would
// read as a zero timeout.
struct shm_futex_timeout_t {
    long tv_sec;
    long tv_nsec;
};
static_assert(sizeof(shm_futex_timeout_t) == 2 * sizeof(long), "two longs");

// Sleeps until seq moves away from seen, for at most ms.
static void shm_rwlock_sleep(shm_rwlock_t *lock, uint32_t seen, long long ms)
{
    if (ms > SHM_RWLOCK_SLICE_MS)
        ms = SHM_RWLOCK_SLICE_MS;
    shm_futex_timeout_t ts = {(long)(ms / 1000), (long)(ms % 1000) * 1000000L};
    __atomic_add_fetch(&lock->sleepers, 1, __ATOMIC_SEQ_CST);
    syscall(SYS_futex, &lock->seq, FUTEX_WAIT, seen, &ts, nullptr, 0);
    __atomic_sub_fetch(&lock->sleepers, 1, __ATOMIC_SEQ_CST);
}

static bool shm_rwlock_try(shm_rwlock_t *lock, bool write)
{
    uint32_t s = load(&lock->state);
    if (write)
        return s == 0 && swap(&lock->state, 0, SHM_RWLOCK_WRITER);
    if ((s & SHM_RWLOCK_WRITER) || s >= SHM_RWLOCK_READERS_MAX || load(&lock->writers_waiting) != 0)
        return false;
    return swap(&lock->state, s, s + 1);
}

// timeout_ms < 0 waits for as long as it takes.
static int shm_rwlock_acquire(shm_rwlock_t *lock, bool write, int timeout_ms)
{
    long long deadline = timeout_ms < 0 ? -1 : shm_rwlock_now_ms() + timeout_ms;
    if (write)
        __atomic_add_fetch(&lock->writers_waiting, 1, __ATOMIC_SEQ_CST);
    for (;;) {
        uint32_t seen = load(&lock->seq);
        if (shm_rwlock_try(lock, write))
            break;
        long long left = deadline < 0 ? SHM_RWLOCK_SLICE_MS : deadline - shm_rwlock_now_ms();
        if (left <= 0) {
            if (write) {
                __atomic_sub_fetch(&lock->writers_waiting, 1, __ATOMIC_SEQ_CST);
                shm_rwlock_wake(lock); // readers held back by this writer may go on
            }
            errno = ETIMEDOUT;
            return -1;
        }
        shm_rwlock_sleep(lock, seen, left);
    }
    if (write) {
        __atomic_sub_fetch(&lock->writers_waiting, 1, __ATOMIC_SEQ_CST);
        __atomic_store_n(&lock->writer_pid, (int32_t)getpid(), __ATOMIC_SEQ_CST);
    }
    return 0;
}

int shm_rwlock_init(shm_rwlock_t *lock)
{
    memset(lock, 0, sizeof *lock);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return 0;
}

int shm_rwlock_destroy(shm_rwlock_t *lock)
{
    (void)lock;
    return 0;
}

int shm_rwlock_rdlock(shm_rwlock_t *lock) { return shm_rwlock_acquire(lock, false, -1); }
int shm_rwlock_timedrdlock(shm_rwlock_t *lock, int timeout_ms) { return shm_rwlock_acquire(lock, false, timeout_ms); }
int shm_rwlock_wrlock(shm_rwlock_t *lock) { return shm_rwlock_acquire(lock, true, -1); }
int shm_rwlock_timedwrlock(shm_rwlock_t *lock, int timeout_ms) { return shm_rwlock_acquire(lock, true, timeout_ms); }

int shm_rwlock_unlock(shm_rwlock_t *lock)
{
    for (;;) {
        uint32_t s = load(&lock->state);
        if (s == 0) { // not held: a record re-initialised under its holder
            errno = EPERM;
            return -1;
        }
        if (s & SHM_RWLOCK_WRITER)
            __atomic_store_n(&lock->writer_pid, 0, __ATOMIC_SEQ_CST);
        if (swap(&lock->state, s, (s & SHM_RWLOCK_WRITER) ? 0 : s - 1))
            break;
    }
    shm_rwlock_wake(lock);
    return 0;
}
