// File-system drivers by letter: 'P' on POSIX calls and 'A' on stdio, both with paths
// from the file-system root; lv_fs_* route "L:/path" to the driver of L.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "lv_internal.h"

static struct {
    std::vector<lv_fs_drv_t *> drivers;
    lv_fs_drv_t posix;
    lv_fs_drv_t stdio;
} fs;

void lv_fs_drv_init(lv_fs_drv_t *drv) { *drv = lv_fs_drv_t{}; }

void lv_fs_drv_register(lv_fs_drv_t *drv)
{
    for(lv_fs_drv_t *&d : fs.drivers) {
        if(d->letter == drv->letter) {
            d = drv;
            return;
        }
    }
    fs.drivers.push_back(drv);
}

lv_fs_drv_t *lv_fs_get_drv(char letter)
{
    for(lv_fs_drv_t *d : fs.drivers)
        if(d->letter == letter) return d;
    return NULL;
}

bool lv_fs_is_ready(char letter)
{
    lv_fs_drv_t *d = lv_fs_get_drv(letter);
    if(!d) return false;
    return d->ready_cb ? d->ready_cb(d) : true;
}

static lv_fs_res_t errno_res(int e)
{
    switch(e) {
    case ENOENT:
    case ENOTDIR: return LV_FS_RES_NOT_EX;
    case EACCES:
    case EPERM: return LV_FS_RES_DENIED;
    case ENOSPC: return LV_FS_RES_FULL;
    case ENOMEM: return LV_FS_RES_OUT_OF_MEM;
    case EBUSY: return LV_FS_RES_BUSY;
    default: return LV_FS_RES_FS_ERR;
    }
}

lv_fs_res_t lv_fs_open(lv_fs_file_t *file_p, const char *path, lv_fs_mode_t mode)
{
    file_p->file_d = NULL;
    file_p->drv = NULL;
    if(path == NULL || path[0] == '\0' || path[1] != ':') return LV_FS_RES_INV_PARAM;
    lv_fs_drv_t *drv = lv_fs_get_drv(path[0]);
    if(!drv) return LV_FS_RES_NOT_IMP;
    if(drv->ready_cb && !drv->ready_cb(drv)) return LV_FS_RES_HW_ERR;
    if(!drv->open_cb) return LV_FS_RES_NOT_IMP;
    errno = 0;
    void *fd = drv->open_cb(drv, path + 2, mode);
    if(fd == NULL) return errno ? errno_res(errno) : LV_FS_RES_UNKNOWN;
    file_p->file_d = fd;
    file_p->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t *file_p)
{
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    lv_fs_res_t res = file_p->drv->close_cb ? file_p->drv->close_cb(file_p->drv, file_p->file_d) : LV_FS_RES_NOT_IMP;
    file_p->file_d = NULL;
    file_p->drv = NULL;
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t *file_p, void *buf, uint32_t btr, uint32_t *br)
{
    if(br) *br = 0;
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->read_cb) return LV_FS_RES_NOT_IMP;
    uint32_t n = 0;
    lv_fs_res_t res = file_p->drv->read_cb(file_p->drv, file_p->file_d, buf, btr, &n);
    if(br) *br = n;
    return res;
}

lv_fs_res_t lv_fs_write(lv_fs_file_t *file_p, const void *buf, uint32_t btw, uint32_t *bw)
{
    if(bw) *bw = 0;
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->write_cb) return LV_FS_RES_NOT_IMP;
    uint32_t n = 0;
    lv_fs_res_t res = file_p->drv->write_cb(file_p->drv, file_p->file_d, buf, btw, &n);
    if(bw) *bw = n;
    return res;
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t *file_p, uint32_t pos, lv_fs_whence_t whence)
{
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->seek_cb) return LV_FS_RES_NOT_IMP;
    return file_p->drv->seek_cb(file_p->drv, file_p->file_d, pos, whence);
}

lv_fs_res_t lv_fs_tell(lv_fs_file_t *file_p, uint32_t *pos)
{
    *pos = 0;
    if(!file_p->drv) return LV_FS_RES_INV_PARAM;
    if(!file_p->drv->tell_cb) return LV_FS_RES_NOT_IMP;
    return file_p->drv->tell_cb(file_p->drv, file_p->file_d, pos);
}

const char *lv_fs_get_ext(const char *fn)
{
    const char *dot = strrchr(fn, '.');
    const char *slash = strrchr(fn, '/');
    if(!dot || (slash && slash > dot)) return "";
    return dot + 1;
}

char *lv_fs_get_letters(char *buf)
{
    size_t i = 0;
    for(lv_fs_drv_t *d : fs.drivers) buf[i++] = d->letter;
    buf[i] = '\0';
    return buf;
}

// ---- 'P': POSIX ----------------------------------------------------------------------
static void *posix_open(lv_fs_drv_t *drv, const char *path, lv_fs_mode_t mode)
{
    (void)drv;
    int flags = mode == LV_FS_MODE_WR ? O_WRONLY | O_CREAT : mode == LV_FS_MODE_RD ? O_RDONLY : O_RDWR | O_CREAT;
    int fd = open(path, flags | O_CLOEXEC, 0644);
    if(fd < 0) return NULL;
    return (void *)(intptr_t)(fd + 1); // never NULL
}

static int posix_fd(void *f) { return (int)(intptr_t)f - 1; }

static lv_fs_res_t posix_close(lv_fs_drv_t *drv, void *f)
{
    (void)drv;
    return close(posix_fd(f)) == 0 ? LV_FS_RES_OK : errno_res(errno);
}

static lv_fs_res_t posix_read(lv_fs_drv_t *drv, void *f, void *buf, uint32_t btr, uint32_t *br)
{
    (void)drv;
    ssize_t n;
    do n = read(posix_fd(f), buf, btr);
    while(n < 0 && errno == EINTR);
    if(n < 0) return errno_res(errno);
    *br = (uint32_t)n;
    return LV_FS_RES_OK;
}

static lv_fs_res_t posix_write(lv_fs_drv_t *drv, void *f, const void *buf, uint32_t btw, uint32_t *bw)
{
    (void)drv;
    ssize_t n = write(posix_fd(f), buf, btw);
    if(n < 0) return errno_res(errno);
    *bw = (uint32_t)n;
    return LV_FS_RES_OK;
}

static lv_fs_res_t posix_seek(lv_fs_drv_t *drv, void *f, uint32_t pos, lv_fs_whence_t whence)
{
    (void)drv;
    int w = whence == LV_FS_SEEK_SET ? SEEK_SET : whence == LV_FS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return lseek(posix_fd(f), pos, w) < 0 ? errno_res(errno) : LV_FS_RES_OK;
}

static lv_fs_res_t posix_tell(lv_fs_drv_t *drv, void *f, uint32_t *pos)
{
    (void)drv;
    off_t p = lseek(posix_fd(f), 0, SEEK_CUR);
    if(p < 0) return errno_res(errno);
    *pos = (uint32_t)p;
    return LV_FS_RES_OK;
}

void lv_fs_posix_init(void)
{
    lv_fs_drv_init(&fs.posix);
    fs.posix.letter = LV_FS_POSIX_LETTER;
    fs.posix.open_cb = posix_open;
    fs.posix.close_cb = posix_close;
    fs.posix.read_cb = posix_read;
    fs.posix.write_cb = posix_write;
    fs.posix.seek_cb = posix_seek;
    fs.posix.tell_cb = posix_tell;
    lv_fs_drv_register(&fs.posix);
}

// ---- 'A': stdio ----------------------------------------------------------------------
static void *stdio_open(lv_fs_drv_t *drv, const char *path, lv_fs_mode_t mode)
{
    (void)drv;
    const char *m = mode == LV_FS_MODE_WR ? "wbe" : mode == LV_FS_MODE_RD ? "rbe" : "rb+e";
    return fopen(path, m);
}

static lv_fs_res_t stdio_close(lv_fs_drv_t *drv, void *f)
{
    (void)drv;
    return fclose((FILE *)f) == 0 ? LV_FS_RES_OK : errno_res(errno);
}

static lv_fs_res_t stdio_read(lv_fs_drv_t *drv, void *f, void *buf, uint32_t btr, uint32_t *br)
{
    (void)drv;
    *br = (uint32_t)fread(buf, 1, btr, (FILE *)f);
    return ferror((FILE *)f) ? LV_FS_RES_FS_ERR : LV_FS_RES_OK;
}

static lv_fs_res_t stdio_write(lv_fs_drv_t *drv, void *f, const void *buf, uint32_t btw, uint32_t *bw)
{
    (void)drv;
    *bw = (uint32_t)fwrite(buf, 1, btw, (FILE *)f);
    return *bw == btw ? LV_FS_RES_OK : LV_FS_RES_FS_ERR;
}

static lv_fs_res_t stdio_seek(lv_fs_drv_t *drv, void *f, uint32_t pos, lv_fs_whence_t whence)
{
    (void)drv;
    int w = whence == LV_FS_SEEK_SET ? SEEK_SET : whence == LV_FS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    return fseek((FILE *)f, pos, w) == 0 ? LV_FS_RES_OK : errno_res(errno);
}

static lv_fs_res_t stdio_tell(lv_fs_drv_t *drv, void *f, uint32_t *pos)
{
    (void)drv;
    long p = ftell((FILE *)f);
    if(p < 0) return errno_res(errno);
    *pos = (uint32_t)p;
    return LV_FS_RES_OK;
}

void lv_fs_stdio_init(void)
{
    lv_fs_drv_init(&fs.stdio);
    fs.stdio.letter = LV_FS_STDIO_LETTER;
    fs.stdio.open_cb = stdio_open;
    fs.stdio.close_cb = stdio_close;
    fs.stdio.read_cb = stdio_read;
    fs.stdio.write_cb = stdio_write;
    fs.stdio.seek_cb = stdio_seek;
    fs.stdio.tell_cb = stdio_tell;
    lv_fs_drv_register(&fs.stdio);
}

void _lv_fs_deinit(void) { fs.drivers.clear(); }
