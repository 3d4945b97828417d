// The 32-byte process-shared read-write lock across threads and processes:
// readers never see a half-written record, a writer waits out readers, a reader
// killed while holding the lock only makes the timed write lock give up, and its
// hold can be taken over without a late reader's unlock freeing the writer's.
#include "shm_rwlock.h"

#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct shared_t {
    shm_rwlock_t lock;
    volatile uint64_t a, b; // written as a pair under the write lock
    volatile int flag;
};

struct ShmRwlock : ::testing::Test {
    shared_t *s = nullptr;
    void SetUp() override
    {
        void *p = mmap(nullptr, sizeof(shared_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        s = (shared_t *)p;
        shm_rwlock_init(&s->lock);
    }
    void TearDown() override { munmap(s, sizeof *s); }
    // A process takes the read lock and exits without releasing it.
    void reader_dies_holding_the_lock()
    {
        pid_t child = fork();
        if (child == 0) {
            shm_rwlock_rdlock(&s->lock);
            _exit(0);
        }
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
    }
};

static void write_pairs(shared_t *s, int n)
{
    for (int i = 0; i < n; i++) {
        shm_rwlock_wrlock(&s->lock);
        uint64_t v = s->a + 1;
        s->a = v;
        std::this_thread::yield();
        s->b = v;
        shm_rwlock_unlock(&s->lock);
    }
}

TEST_F(ShmRwlock, ContentionAcrossThreadsAndProcesses)
{
    const int per_writer = 2000;
    pid_t child = fork();
    if (child == 0) { // a writer in another process
        write_pairs(s, per_writer);
        _exit(0);
    }
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++)
        readers.emplace_back([&] {
            while (!done) {
                shm_rwlock_rdlock(&s->lock);
                if (s->a != s->b)
                    torn++;
                shm_rwlock_unlock(&s->lock);
            }
        });
    std::thread writer(write_pairs, s, per_writer);
    writer.join();
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    done = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(s->a, 2u * per_writer);
    EXPECT_EQ(s->b, 2u * per_writer);
    EXPECT_EQ(s->lock.state, 0u);
}

TEST_F(ShmRwlock, DeadReaderOnlyTimesOutTheWriter)
{
    ASSERT_NO_FATAL_FAILURE(reader_dies_holding_the_lock());
    errno = 0;
    EXPECT_EQ(shm_rwlock_timedwrlock(&s->lock, 50), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    // The writer that gave up no longer holds readers back.
    ASSERT_EQ(shm_rwlock_timedrdlock(&s->lock, 1000), 0);
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), 0);
    EXPECT_EQ(s->lock.writers_waiting, 0u);
}

TEST_F(ShmRwlock, DeadReadersHoldIsTakenOver)
{
    ASSERT_NO_FATAL_FAILURE(reader_dies_holding_the_lock());
    errno = 0;
    EXPECT_EQ(shm_rwlock_take_from_readers(&s->lock, 2), -1); // not what the lock shows
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(shm_rwlock_take_from_readers(&s->lock, 1), 0);
    EXPECT_EQ(s->lock.state, SHM_RWLOCK_WRITER);
    EXPECT_EQ(s->lock.writer_pid, (int32_t)getpid());

    // A reader of another process that was only slow unlocks late: the writer keeps it.
    pid_t child = fork();
    if (child == 0)
        _exit(shm_rwlock_unlock(&s->lock) == -1 && errno == EPERM ? 0 : 1);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(s->lock.state, SHM_RWLOCK_WRITER);
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), 0);
    EXPECT_EQ(s->lock.state, 0u);
    EXPECT_EQ(shm_rwlock_take_from_readers(&s->lock, 0), -1); // a free lock is not taken
    ASSERT_EQ(shm_rwlock_timedrdlock(&s->lock, 20), 0);
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), 0);
}

TEST_F(ShmRwlock, TimedLocksAndWriterPreference)
{
    ASSERT_EQ(shm_rwlock_wrlock(&s->lock), 0);
    EXPECT_EQ(s->lock.writer_pid, (int32_t)getpid());
    EXPECT_EQ(shm_rwlock_timedrdlock(&s->lock, 20), -1);
    EXPECT_EQ(shm_rwlock_timedwrlock(&s->lock, 20), -1);
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), 0);
    EXPECT_EQ(s->lock.writer_pid, 0);

    // A reader holds the lock, a writer waits: new readers hold back until the
    // first reader leaves and the writer has had its turn.
    ASSERT_EQ(shm_rwlock_rdlock(&s->lock), 0);
    std::thread writer([&] {
        shm_rwlock_wrlock(&s->lock);
        s->flag = 1;
        shm_rwlock_unlock(&s->lock);
    });
    while (__atomic_load_n(&s->lock.writers_waiting, __ATOMIC_SEQ_CST) == 0)
        std::this_thread::yield();
    EXPECT_EQ(shm_rwlock_timedrdlock(&s->lock, 20), -1);
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), 0);
    writer.join();
    ASSERT_EQ(shm_rwlock_rdlock(&s->lock), 0);
    EXPECT_EQ(s->flag, 1);
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), 0);
}

TEST_F(ShmRwlock, UnlockOfAFreeLockIsRefused)
{
    // A record re-initialised under a reader: its late unlock must not wrap the count.
    ASSERT_EQ(shm_rwlock_rdlock(&s->lock), 0);
    shm_rwlock_init(&s->lock);
    errno = 0;
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(s->lock.state, 0u);
    EXPECT_EQ(shm_rwlock_timedwrlock(&s->lock, 20), 0);
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), 0);
}

static long thread_sleeps()
{
    struct rusage u;
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

TEST_F(ShmRwlock, AWaiterSleepsInsteadOfSpinning)
{
    // A waiter sleeps on the futex in slices of at most 100 ms: about ten sleeps in a
    // second. A timeout the kernel reads as zero wakes it at once, thousands of times.
    ASSERT_EQ(shm_rwlock_wrlock(&s->lock), 0);
    long sleeps = 0;
    int got = 0, err = 0;
    std::thread waiter([&] {
        long before = thread_sleeps();
        got = shm_rwlock_timedrdlock(&s->lock, 1000);
        err = errno;
        sleeps = thread_sleeps() - before;
    });
    waiter.join();
    EXPECT_EQ(got, -1);
    EXPECT_EQ(err, ETIMEDOUT);
    EXPECT_LT(sleeps, 200) << "times the waiter went to sleep in one second";
    EXPECT_EQ(shm_rwlock_unlock(&s->lock), 0);
}
