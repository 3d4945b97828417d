// Input devices of the port: discovery under /dev/input by device name, one LVGL
// input driver per opened device, the keypad lookup and the stack of key groups.
#include "disp_port.h"
#include "evdev_form.h"
#include "fbdev_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

static struct {
    lv_port_indev_t *head;
    std::vector<lv_group_t *> groups; // most recent first
} port_indev;

void lv_port_indev_read_cb(lv_indev_drv_t *drv, lv_indev_data_t *data)
{
    lv_port_indev_t *e = (lv_port_indev_t *)drv->user_data;
    if (e && e->evdev)
        evdev_read(e->evdev, drv, data);
}

lv_port_indev_t *lv_port_indev_add(const char *path, lv_indev_type_t type)
{
    lv_port_indev_t *e = (lv_port_indev_t *)calloc(1, sizeof *e);
    if (!e)
        return NULL;
    e->evdev = evdev_open(path);
    if (!e->evdev) {
        free(e);
        return NULL;
    }
    lv_indev_drv_init(&e->drv);
    e->drv.type = type;
    e->drv.read_cb = lv_port_indev_read_cb;
    e->drv.user_data = e;
    e->indev = lv_indev_drv_register(&e->drv);
    if (!e->indev) { // LVGL has no display to attach it to
        close(e->evdev->fd);
        free(e->evdev);
        free(e);
        return NULL;
    }
    lv_port_indev_t **tail = &port_indev.head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = e;
    return e;
}

void lv_port_indev_init(int32_t rotation)
{
    evdev_set_rotation(rotation);
    bool quiet = lv_port_osd_form();
    DIR *dir = opendir("/dev/input/");
    if (!dir) {
        perror("opendir");
        return;
    }
    while (struct dirent *ent = readdir(dir)) {
        if (strncmp(ent->d_name, "event", 5) != 0 || strlen(ent->d_name) <= 5)
            continue;
        std::string path = std::string("/dev/input/") + ent->d_name;
        // Non-blocking, so that a node with no writer (a FIFO) cannot hold the scan.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (!quiet)
            printf("device path: %s\n", path.c_str());
        char name[256] = "Unknown";
        evdev_ioctl(fd, EVIOCGNAME(sizeof name), name);
        if (!quiet)
            printf("name: %s\n", name);
        close(fd);
        if (strstr(name, "keys"))
            lv_port_indev_add(path.c_str(), LV_INDEV_TYPE_KEYPAD);
        else if (strstr(name, "goodix-ts"))
            lv_port_indev_add(path.c_str(), LV_INDEV_TYPE_POINTER);
    }
    closedir(dir);
}

lv_indev_t *lv_port_indev_get_keypad(void)
{
    bool quiet = lv_port_osd_form();
    for (lv_port_indev_t *e = port_indev.head; e; e = e->next) {
        if (!quiet)
            printf("[INDEV] checking device type=%d\n", (int)e->drv.type);
        if (e->drv.type == LV_INDEV_TYPE_KEYPAD) {
            if (!quiet)
                printf("[INDEV] found keypad indev\n");
            return e->indev;
        }
    }
    if (!quiet)
        printf("[INDEV] WARNING: no keypad device registered!\n");
    return NULL;
}

int lv_port_indev_get_keypad_fd(void)
{
    for (lv_port_indev_t *e = port_indev.head; e; e = e->next)
        if (e->drv.type == LV_INDEV_TYPE_KEYPAD && e->evdev)
            return e->evdev->fd;
    return -1;
}

// Binds group (or none) to every keypad and makes it LVGL's default group.
static void lv_port_indev_bind(lv_group_t *group)
{
    for (lv_port_indev_t *e = port_indev.head; e; e = e->next)
        if (e->drv.type == LV_INDEV_TYPE_KEYPAD)
            lv_indev_set_group(e->indev, group);
    lv_group_set_default(group);
}

lv_group_t *lv_port_indev_group_create(void)
{
    if (!port_indev.head)
        return NULL;
    lv_group_t *g = lv_group_create();
    if (!g)
        return NULL;
    lv_port_indev_bind(g);
    port_indev.groups.insert(port_indev.groups.begin(), g);
    return g;
}

void lv_port_indev_group_delete(lv_group_t *group)
{
    if (!group)
        return;
    std::vector<lv_group_t *> &s = port_indev.groups;
    if (!s.empty() && s.front() == group) {
        s.erase(s.begin());
        lv_port_indev_bind(s.empty() ? NULL : s.front());
    } else {
        for (size_t i = 0; i < s.size(); i++) {
            if (s[i] == group) {
                s.erase(s.begin() + (long)i);
                break;
            }
        }
    }
    lv_group_del(group);
}
