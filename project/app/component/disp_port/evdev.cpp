// The evdev reader: whole input_event records from a device, turned into LVGL
// pointer positions and keypad keys through the key map, with the pointer rotation.
#include "disp_port.h"
#include "evdev_form.h"

#include <fcntl.h>
#include <linux/input.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static struct {
    int32_t rotation;
    bool osd_form;
} evdev;

void lv_port_set_osd_form(bool on) { evdev.osd_form = on; }
bool lv_port_osd_form(void) { return evdev.osd_form; }
void evdev_set_rotation(int32_t rotation) { evdev.rotation = rotation & 3; }

uint32_t evdev_map_key(int code)
{
    switch (code) {
    case KEY_ESC: return LV_KEY_ESC;
    case KEY_BACKSPACE: return LV_KEY_BACKSPACE;
    case KEY_TAB:
    case KEY_VOLUMEUP: return LV_KEY_NEXT;
    case KEY_ENTER:
    case KEY_VOLUMEDOWN:
    case KEY_MENU: return LV_KEY_ENTER;
    case KEY_UP:
    case KEY_LEFT: return LV_KEY_UP;
    case KEY_RIGHT:
    case KEY_DOWN: return LV_KEY_DOWN;
    case KEY_NEXT: return evdev.osd_form ? 0 : LV_KEY_NEXT;
    case KEY_PREVIOUS: return evdev.osd_form ? 0 : LV_KEY_PREV;
    default: return 0;
    }
}

evdev_state_t *evdev_open(const char *path)
{
    evdev_state_t *st = (evdev_state_t *)calloc(1, sizeof *st);
    if (!st) {
        perror("Failed to apply for memory.");
        return NULL;
    }
    st->fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (st->fd < 0) {
        perror("unable to open evdev interface:");
        free(st);
        return NULL;
    }
    fcntl(st->fd, F_SETFL, O_ASYNC | O_NONBLOCK);
    return st;
}

int32_t evdev_map(int32_t value, int32_t in_min, int32_t in_max, int32_t out_min, int32_t out_max)
{
    if (in_max == in_min)
        return out_min;
    return out_min + (value - in_min) * (out_max - out_min) / (in_max - in_min);
}

static int32_t evdev_clamp(int32_t v, int32_t max)
{
    if (v < 0)
        v = 0;
    return v > max ? max : v;
}

// The pointer's report: negative positions raised to 0, clamped to the screen and,
// for rotation 1 and 3 (not in the overlay's form), turned a quarter.
static void evdev_report_point(const evdev_state_t *st, lv_indev_drv_t *drv, lv_indev_data_t *data)
{
    lv_disp_t *disp = drv->disp ? drv->disp : lv_disp_get_default();
    int32_t hor = disp ? disp->driver->hor_res : 1, ver = disp ? disp->driver->ver_res : 1;
    int32_t x = st->x, y = st->y;
    if (!evdev.osd_form && (evdev.rotation == 1 || evdev.rotation == 3)) {
        x = evdev_clamp(x, ver - 1);
        y = evdev_clamp(y, hor - 1);
        int32_t t = x;
        x = y;
        y = ver - 1 - t;
    } else {
        x = evdev_clamp(x, hor - 1);
        y = evdev_clamp(y, ver - 1);
    }
    data->point.x = (lv_coord_t)x;
    data->point.y = (lv_coord_t)y;
    data->state = st->state ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
}

void evdev_read(evdev_state_t *st, lv_indev_drv_t *drv, lv_indev_data_t *data)
{
    struct input_event in;
    while (read(st->fd, &in, sizeof in) == (ssize_t)sizeof in) {
        if (!evdev.osd_form)
            printf("evdev: type=%d, code=%d, value=%d\n", in.type, in.code, in.value);
        if (in.type == EV_REL) {
            if (in.code == REL_X)
                st->x += in.value;
            else if (in.code == REL_Y)
                st->y += in.value;
        } else if (in.type == EV_ABS) {
            if (in.code == ABS_X || in.code == ABS_MT_POSITION_X)
                st->x = in.value;
            else if (in.code == ABS_Y || in.code == ABS_MT_POSITION_Y)
                st->y = in.value;
            else if (in.code == ABS_MT_TRACKING_ID && (in.value == -1 || in.value == 0))
                st->state = in.value == 0;
        } else if (in.type == EV_KEY) {
            if (in.code == BTN_TOUCH || in.code == BTN_MOUSE) {
                if (evdev.osd_form)
                    st->state = in.value != 0;
                else if (in.value == 0 || in.value == 1)
                    st->state = in.value;
            } else if (drv->type == LV_INDEV_TYPE_KEYPAD) {
                if (evdev.osd_form)
                    st->state = in.value == 1;
                else if (in.value == 0 || in.value == 1)
                    st->state = in.value;
                uint32_t key = evdev_map_key(in.code);
                if (key) {
                    st->key = (int32_t)key;
                    data->key = key;
                    data->state = st->state ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
                } else {
                    st->key = 0;
                    st->state = 0;
                    data->key = 0;
                    data->state = LV_INDEV_STATE_RELEASED;
                }
                return;
            }
        }
    }
    if (drv->type == LV_INDEV_TYPE_KEYPAD) {
        data->key = (uint32_t)st->key;
        data->state = st->state ? LV_INDEV_STATE_PRESSED : LV_INDEV_STATE_RELEASED;
    } else {
        evdev_report_point(st, drv, data);
    }
}
