// The 108-byte shared-memory template: creation (zeroed, lock set up, magic
// written last), opening by readers with the magic check, group updates under
// the write lock, and removal.
#include "shm_rwlock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static void shm_template_perror(const char *who, const char *what)
{
    fprintf(stderr, "%s: %s: %s\n", who, what, strerror(errno));
}

static void *shm_template_map(const char *name, int flags, const char *who)
{
    int fd = shm_open(name, flags, 0666);
    if (fd < 0) {
        shm_template_perror(who, "shm_open");
        return nullptr;
    }
    // Readers of other users open it: 0666 whatever the creator's umask (a segment
    // another user left behind keeps its mode).
    if (flags & O_CREAT)
        fchmod(fd, 0666);
    if ((flags & O_CREAT) && ftruncate(fd, SHM_TEMPLATE_SIZE) < 0) {
        shm_template_perror(who, "ftruncate");
        close(fd);
        return nullptr;
    }
    struct stat st;
    if (!(flags & O_CREAT) && (fstat(fd, &st) < 0 || st.st_size < SHM_TEMPLATE_SIZE)) {
        // Cut short by a creator that died: reading it would fault (SIGBUS).
        fprintf(stderr, "%s: invalid magic\n", who);
        close(fd);
        return nullptr;
    }
    void *rec = mmap(nullptr, SHM_TEMPLATE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int err = errno;
    close(fd);
    if (rec == MAP_FAILED) {
        errno = err;
        shm_template_perror(who, "mmap");
        return nullptr;
    }
    return rec;
}

void *shm_template_create(const char *name, uint32_t magic, const char *who)
{
    void *rec = shm_template_map(name, O_RDWR | O_CREAT, who);
    if (!rec)
        return nullptr;
    shm_template_t *t = (shm_template_t *)rec;
    __atomic_store_n(&t->magic, 0, __ATOMIC_SEQ_CST);
    memset((char *)rec + sizeof t->magic, 0, SHM_TEMPLATE_SIZE - sizeof t->magic);
    shm_rwlock_init(&t->lock);
    __atomic_store_n(&t->magic, magic, __ATOMIC_RELEASE);
    return rec;
}

void *shm_template_open(const char *name, uint32_t magic, const char *who)
{
    void *rec = shm_template_map(name, O_RDWR, who);
    if (!rec)
        return nullptr;
    if (__atomic_load_n(&((shm_template_t *)rec)->magic, __ATOMIC_ACQUIRE) != magic) {
        fprintf(stderr, "%s: invalid magic\n", who);
        munmap(rec, SHM_TEMPLATE_SIZE);
        return nullptr;
    }
    return rec;
}

void shm_template_unmap(void *rec) { munmap(rec, SHM_TEMPLATE_SIZE); }

void shm_template_remove(void *rec, const char *name)
{
    shm_rwlock_destroy(shm_template_lock(rec));
    munmap(rec, SHM_TEMPLATE_SIZE);
    shm_unlink(name);
}

shm_rwlock_t *shm_template_lock(void *rec) { return &((shm_template_t *)rec)->lock; }

int shm_template_write_begin(void *rec, int timeout_ms)
{
    return shm_rwlock_timedwrlock(shm_template_lock(rec), timeout_ms);
}

void shm_template_write_end(void *rec, int group, int32_t now)
{
    shm_template_t *t = (shm_template_t *)rec;
    t->valid[group] = 1;
    t->time[group] = now;
    shm_rwlock_unlock(&t->lock);
}
