// Process-shared read-write lock of 32 bytes (futex-based, the same size on the
// goggles and on a PC) and the 108-byte shared-memory template built around it:
// magic, lock, three validity flags, three time stamps and a 48-byte payload.
#pragma once
#include <cstddef>
#include <cstdint>

// Lock word layout: SHM_RWLOCK_WRITER while a writer holds it, else the reader count.
#define SHM_RWLOCK_WRITER 0x80000000u

// The records keep this lock, not a pthread_rwlock_t: that type is 32 bytes on the
// 32-bit goggles but 56 on x86-64, and the record's layout is fixed on both. A
// reader in another program takes it only through shm_rwlock_rdlock/unlock (or a
// copy of this futex protocol); pthread_rwlock_* calls on these bytes corrupt it.
typedef struct {
    uint32_t state;           // writer bit or reader count
    uint32_t writers_waiting; // writers waiting: new readers hold back
    uint32_t seq;             // futex word, bumped on every release
    uint32_t sleepers;        // threads sleeping on seq
    int32_t writer_pid;       // holder of the write lock (for diagnosis), 0 when free
    uint32_t reserved[3];
} shm_rwlock_t;
static_assert(sizeof(shm_rwlock_t) == 32, "shm_rwlock_t is 32 bytes");
static_assert(offsetof(shm_rwlock_t, state) == 0, "state at 0");
static_assert(offsetof(shm_rwlock_t, writers_waiting) == 4, "writers_waiting at 4");
static_assert(offsetof(shm_rwlock_t, seq) == 8, "seq at 8");
static_assert(offsetof(shm_rwlock_t, sleepers) == 12, "sleepers at 12");
static_assert(offsetof(shm_rwlock_t, writer_pid) == 16, "writer_pid at 16");
static_assert(offsetof(shm_rwlock_t, reserved) == 20, "reserved at 20");

// Each returns 0, or -1 with errno ETIMEDOUT (timed forms) or EPERM (unlock of a free
// lock, or of a write lock another process holds: a late reader after a take-over).
int shm_rwlock_init(shm_rwlock_t *lock);
int shm_rwlock_destroy(shm_rwlock_t *lock);
int shm_rwlock_rdlock(shm_rwlock_t *lock);
int shm_rwlock_timedrdlock(shm_rwlock_t *lock, int timeout_ms);
int shm_rwlock_wrlock(shm_rwlock_t *lock);
int shm_rwlock_timedwrlock(shm_rwlock_t *lock, int timeout_ms);
int shm_rwlock_unlock(shm_rwlock_t *lock);
// Takes the write lock from readers that no longer release it (they died holding
// it): when the state still shows readers readers, it becomes the writer's.
// 0, or -1 with errno EAGAIN when the lock changed meanwhile.
int shm_rwlock_take_from_readers(shm_rwlock_t *lock, uint32_t readers);

#define SHM_TEMPLATE_SIZE 108
#define SHM_TEMPLATE_GROUPS 3

// The template as it lies in memory (little-endian); records built on it keep
// these offsets and name the groups and the payload their own way.
typedef struct {
    uint32_t magic;                    // written last at creation
    shm_rwlock_t lock;                 // every update holds it for writing
    int32_t valid[SHM_TEMPLATE_GROUPS]; // 1 once the group was written
    int32_t time[SHM_TEMPLATE_GROUPS];  // time() of the group's last update
    uint8_t payload[48];
} shm_template_t;
static_assert(sizeof(shm_template_t) == SHM_TEMPLATE_SIZE, "template is 108 bytes");
static_assert(offsetof(shm_template_t, lock) == 4, "lock at 4");
static_assert(offsetof(shm_template_t, valid) == 36, "valid flags at 36");
static_assert(offsetof(shm_template_t, time) == 48, "time stamps at 48");
static_assert(offsetof(shm_template_t, payload) == 60, "payload at 60");

// Creates (or takes over) the POSIX shared memory name, mode 0666, 108 bytes,
// zeroed, lock initialised, magic written last. Failures are printed on standard
// error as "<who>: shm_open", "<who>: ftruncate" or "<who>: mmap" with the system
// error. Returns the mapping or nullptr.
void *shm_template_create(const char *name, uint32_t magic, const char *who);
// Maps an existing record read-write (taking the read lock writes to it) and checks
// its magic ("<who>: invalid magic\n"). Returns the mapping or nullptr.
void *shm_template_open(const char *name, uint32_t magic, const char *who);
void shm_template_unmap(void *rec);
// Destroys the lock, unmaps the record and removes the name.
void shm_template_remove(void *rec, const char *name);

// An update of one group: take the write lock (giving up after timeout_ms,
// -1 with ETIMEDOUT), write the group's fields, then end it, which sets the
// group's valid flag and time stamp and releases the lock.
int shm_template_write_begin(void *rec, int timeout_ms);
void shm_template_write_end(void *rec, int group, int32_t now);
shm_rwlock_t *shm_template_lock(void *rec);
