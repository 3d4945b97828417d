// About page: the goggles', receiver's and transmitter's model, version and serial number
// from the factory configuration, vendor storage, the firmware information and, while the
// device-control daemon is up, the video-link module; ordered by the product's kind.
#include "page_about.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app_ui.h"
#include "devctl_client.h"
#include "fonts.h"
#include "fw_info.h"
#include "lang.h"
#include "page_blocks.h"
#include "pages.h"
#include "text_fit.h"
#include "ui_scale.h"
#include "vendor_storage.h"

#define ABOUT_CARDS 3
#define ABOUT_LINE_MAX 255
#define ABOUT_KIND_MAX 127
#define ABOUT_COLOR 0xE8A5FF
#define ABOUT_TITLE_BORDER_OPA 115
#define ABOUT_CARD_BORDER_OPA 102
#define ABOUT_TITLE_H 96
#define ABOUT_CARD_TITLE_X 66
#define ABOUT_CARD_TITLE_W 160
#define ABOUT_DIVIDER_X 285
#define ABOUT_LINE_Y 32
#define ABOUT_LINE_STEP 46
#define ABOUT_CAPTION_X 360
#define ABOUT_CAPTION_W 150
#define ABOUT_VALUE_X 520
#define TXT_ABOUT 118
#define TXT_GOGGLES 119
#define TXT_TRANSMITTER 120
#define TXT_RECEIVER 121
#define TXT_MODEL 122
#define TXT_VERSION 123

enum { ABOUT_GOGGLES = 0, ABOUT_TRANSMITTER = 1, ABOUT_RECEIVER = 2 };

static const char *const ABOUT_CONF_FILES[] = {"/factory/factory1/factory1.conf", "/factory/factory1.conf",
                                               "/etc/factory/factory1.conf"};

struct about_card_t {
    int32_t title; // text id
    char model[ABOUT_TEXT_SIZE];
    char version[ABOUT_TEXT_SIZE];
    char sn[ABOUT_TEXT_SIZE];
};
static_assert(sizeof(about_card_t) == 196, "about_card_t is 196 bytes");

static struct {
    about_card_t cards[ABOUT_CARDS];
    lv_obj_t *card_objs[ABOUT_CARDS];
    lv_obj_t *root;
    gradient_label_t title_label;
    int32_t scroll_index;
} page_about;

static std::string about_trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isspace((unsigned char)s[b]))
        b++;
    while (e > b && isspace((unsigned char)s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

static void about_copy(char *dst, const std::string &src)
{
    snprintf(dst, ABOUT_TEXT_SIZE, "%s", src.c_str());
}

static bool about_valid(const char *text) { return text[0] != '\0' && strcmp(text, "--") != 0; }

// The first valid of a and b (b may be null), or "--"; at most 63 characters.
static void about_pick(char *dst, const char *a, const char *b = nullptr)
{
    const char *v = about_valid(a) ? a : b && about_valid(b) ? b : "--";
    snprintf(dst, ABOUT_TEXT_SIZE, "%s", v);
}

// Reads one line of at most ABOUT_LINE_MAX characters; the rest of a longer line is
// skipped, so it cannot be taken for a line of its own.
static bool about_read_line(FILE *f, std::string &line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (line.size() < ABOUT_LINE_MAX)
            line += (char)c;
    }
    return any;
}

static int about_conf_file(const char *path, const char *key, char out[ABOUT_TEXT_SIZE])
{
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    std::string raw;
    int found = -1;
    while (found != 0 && about_read_line(f, raw)) {
        std::string line = about_trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        size_t sep = line.find('=');
        if (sep == std::string::npos)
            sep = line.find(':');
        if (sep == std::string::npos)
            continue;
        std::string value = about_trim(line.substr(sep + 1));
        if (about_trim(line.substr(0, sep)) == key && !value.empty()) {
            about_copy(out, value);
            found = 0;
        }
    }
    fclose(f);
    return found;
}

int about_conf_get(const char *key, char out[ABOUT_TEXT_SIZE])
{
    out[0] = '\0';
    for (const char *path : ABOUT_CONF_FILES)
        if (about_conf_file(path, key, out) == 0)
            return 0;
    return -1;
}

static int32_t about_kind(const char *name, const char *model)
{
    std::string joined = name;
    if (joined.empty())
        joined = model;
    else if (model[0])
        joined = joined + " " + model;
    joined = joined.substr(0, ABOUT_KIND_MAX);
    for (char &c : joined)
        c = (char)toupper((unsigned char)c);
    auto has = [&joined](const char *word) { return joined.find(word) != std::string::npos; };
    if (has("TR") || has("TX") || has("TRANSMITTER"))
        return ABOUT_TRANSMITTER;
    if (has("RX") || has("RECEIVER") || has("QM-R"))
        return ABOUT_RECEIVER;
    return ABOUT_GOGGLES;
}

// 1 to 16 printable, non-blank ASCII characters.
static bool about_id_valid(const char *id)
{
    size_t n = strlen(id);
    if (n < 1 || n > 16)
        return false;
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)id[i] <= 0x20 || (unsigned char)id[i] >= 0x7F)
            return false;
    return true;
}

// The video-link module's side: empty texts stand for invalid fields.
struct about_link_t {
    char air_product[ABOUT_TEXT_SIZE], ground_product[ABOUT_TEXT_SIZE];
    char air_version[ABOUT_TEXT_SIZE], ground_version[ABOUT_TEXT_SIZE];
    char air_id[ABOUT_TEXT_SIZE], ground_id[ABOUT_TEXT_SIZE];
};

static void about_query_link(about_link_t *link)
{
    memset(link, 0, sizeof *link);
    if (access(DEVCTL_SOCK_PATH, F_OK) != 0) {
        printf("[ABOUT] vq_devctl socket missing, remote info unavailable\n");
        return;
    }
    uint8_t air_fw = 0, ground_fw = 0;
    char air_product[11], ground_product[11];
    if (devctl_get_version_full(&air_fw, &ground_fw, air_product, ground_product) != 0) {
        printf("[ABOUT] devctl_get_version_full failed\n");
    } else {
        snprintf(link->air_version, ABOUT_TEXT_SIZE, "V%u", (unsigned)air_fw);
        snprintf(link->ground_version, ABOUT_TEXT_SIZE, "V%u", (unsigned)ground_fw);
        about_copy(link->air_product, about_trim(air_product));
        about_copy(link->ground_product, about_trim(ground_product));
    }
    char air_id[17], ground_id[17];
    if (devctl_get_device_id(air_id, ground_id) != 0) {
        printf("[ABOUT] devctl_get_device_id failed\n");
        return;
    }
    if (about_id_valid(air_id))
        about_copy(link->air_id, air_id);
    else
        printf("[ABOUT] invalid air device id received\n");
    if (about_id_valid(ground_id))
        about_copy(link->ground_id, ground_id);
    else
        printf("[ABOUT] invalid ground device id received\n");
}

static void about_fill(about_card_t *card, int32_t title, const char *model, const char *version, const char *sn)
{
    card->title = title;
    about_pick(card->model, model);
    about_pick(card->version, version);
    about_pick(card->sn, sn);
}

static void about_collect()
{
    char name[ABOUT_TEXT_SIZE], model[ABOUT_TEXT_SIZE], serial[ABOUT_TEXT_SIZE], fw_version[ABOUT_TEXT_SIZE];
    about_conf_get("product_name", name);
    about_conf_get("product_model", model);
    serial[0] = '\0';
    if (vq_vendor_read_device_sn(serial, sizeof serial) != 0 || serial[0] == '\0')
        about_conf_get("serial_number", serial);
    fwinfo_get_version(fw_version, sizeof fw_version);
    int32_t kind = about_kind(name, model);
    about_link_t l;
    about_query_link(&l);
    char goggles_model[ABOUT_TEXT_SIZE] = "";
    fwinfo_get_model(goggles_model, sizeof goggles_model);
    if (!about_valid(goggles_model))
        about_pick(goggles_model, model);

    about_card_t *c = page_about.cards;
    char m[ABOUT_TEXT_SIZE], v[ABOUT_TEXT_SIZE], s[ABOUT_TEXT_SIZE];
    switch (kind) {
    case ABOUT_TRANSMITTER:
        about_pick(m, model, l.air_product);
        about_pick(v, l.air_version, fw_version);
        about_pick(s, l.air_id, serial);
        about_fill(&c[0], TXT_TRANSMITTER, m, v, s);
        about_fill(&c[1], TXT_RECEIVER, l.ground_product, l.ground_version, l.ground_id);
        about_fill(&c[2], TXT_GOGGLES, goggles_model, fw_version, "--");
        break;
    case ABOUT_RECEIVER:
        about_pick(m, model, l.ground_product);
        about_pick(v, l.ground_version, fw_version);
        about_pick(s, serial, l.ground_id);
        about_fill(&c[0], TXT_RECEIVER, m, v, s);
        about_fill(&c[1], TXT_TRANSMITTER, l.air_product, l.air_version, l.air_id);
        about_fill(&c[2], TXT_GOGGLES, goggles_model, fw_version, "--");
        break;
    default:
        about_fill(&c[0], TXT_GOGGLES, goggles_model, fw_version, serial);
        about_fill(&c[1], TXT_RECEIVER, l.ground_product, l.ground_version, l.ground_id);
        about_fill(&c[2], TXT_TRANSMITTER, l.air_product, l.air_version, l.air_id);
        break;
    }
}

static lv_obj_t *about_label(lv_obj_t *parent, const char *text, const lv_font_t *font, uint32_t color,
                             lv_align_t align, lv_coord_t x, lv_coord_t y, lv_coord_t w)
{
    lv_obj_t *label = lv_label_create(parent);
    lv_label_set_long_mode(label, LV_LABEL_LONG_CLIP);
    lv_label_set_text(label, text);
    lv_obj_set_width(label, w);
    lv_obj_set_style_text_font(label, font, 0);
    lv_obj_set_style_text_color(label, lv_color_hex(color), 0);
    lv_obj_align(label, align, x, y);
    return label;
}

static void about_bottom_border(lv_obj_t *obj, lv_opa_t opa)
{
    lv_obj_set_style_border_side(obj, LV_BORDER_SIDE_BOTTOM, 0);
    lv_obj_set_style_border_width(obj, 1, 0);
    lv_obj_set_style_border_color(obj, lv_color_hex(ABOUT_COLOR), 0);
    lv_obj_set_style_border_opa(obj, opa, 0);
}

// The labels of the cards by kind, for one font per kind: the titles, then the captions and
// the values, three per card.
struct about_labels_t {
    lv_obj_t *titles[ABOUT_CARDS];
    lv_obj_t *captions[ABOUT_CARDS * 3];
    lv_obj_t *values[ABOUT_CARDS * 3];
};

static lv_obj_t *about_card_obj(lv_obj_t *list, int32_t index, about_labels_t *labels)
{
    const about_card_t &card = page_about.cards[index];
    const font_slots_t &f = fonts_slots();
    lv_obj_t *obj = lv_obj_create(list);
    lv_obj_remove_style_all(obj);
    lv_obj_set_size(obj, lv_pct(100), lv_pct(50));
    lv_obj_set_style_bg_opa(obj, LV_OPA_TRANSP, 0);
    lv_obj_set_style_pad_all(obj, 0, 0);
    lv_obj_clear_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    if (index < ABOUT_CARDS - 1)
        about_bottom_border(obj, ABOUT_CARD_BORDER_OPA);

    labels->titles[index] = about_label(obj, lang_text(card.title), f.font_large, ABOUT_COLOR, LV_ALIGN_LEFT_MID,
                                        ui_px(ABOUT_CARD_TITLE_X), 0, ui_px(ABOUT_CARD_TITLE_W));
    lv_obj_t *divider = lv_obj_create(obj);
    lv_obj_remove_style_all(divider);
    lv_obj_set_size(divider, 1, lv_pct(66));
    lv_obj_set_style_bg_color(divider, lv_color_hex(ABOUT_COLOR), 0);
    lv_obj_set_style_bg_opa(divider, ABOUT_CARD_BORDER_OPA, 0);
    lv_obj_align(divider, LV_ALIGN_LEFT_MID, ui_px(ABOUT_DIVIDER_X), 0);

    const char *captions[3] = {lang_text(TXT_MODEL), lang_text(TXT_VERSION), "SN:"};
    const char *values[3] = {card.model, card.version, card.sn};
    for (int i = 0; i < 3; i++) {
        lv_coord_t y = ui_px(ABOUT_LINE_Y) + i * ui_px(ABOUT_LINE_STEP);
        labels->captions[index * 3 + i] = about_label(obj, captions[i], f.font_medium, ABOUT_COLOR, LV_ALIGN_TOP_LEFT,
                                                      ui_px(ABOUT_CAPTION_X), y, ui_px(ABOUT_CAPTION_W));
        labels->values[index * 3 + i] = about_label(obj, values[i], f.font_medium, 0xFFFFFF, LV_ALIGN_TOP_LEFT,
                                                    ui_px(ABOUT_VALUE_X), y, 1);
    }
    return obj;
}

// Whole where the font slots allow, one font for each kind of label: a smaller slot before
// a line break inside a word (Chinese, Japanese and Korean titles stay on one line) or
// dots. Captions and values keep to one line, their glyphs clear of the next line's; a
// value has the room up to the card's right edge.
static void about_fit_texts(lv_obj_t *list, about_labels_t *labels)
{
    lv_obj_update_layout(page_about.root);
    lv_coord_t title_w[ABOUT_CARDS], caption_w[ABOUT_CARDS * 3], value_w[ABOUT_CARDS * 3];
    lv_coord_t value_room = LV_MAX(lv_obj_get_content_width(lv_obj_get_child(list, 0)) - ui_px(ABOUT_VALUE_X), 1);
    for (int i = 0; i < ABOUT_CARDS * 3; i++) {
        if (i < ABOUT_CARDS)
            title_w[i] = ui_px(ABOUT_CARD_TITLE_W);
        caption_w[i] = ui_px(ABOUT_CAPTION_W);
        value_w[i] = value_room;
    }
    lv_coord_t ink_h = ui_px(ABOUT_LINE_STEP) - 1;
    text_fit_labels(labels->titles, title_w, ABOUT_CARDS, text_fit_one_line_language());
    text_fit_labels(labels->captions, caption_w, ABOUT_CARDS * 3, true, ink_h);
    text_fit_labels(labels->values, value_w, ABOUT_CARDS * 3, true, ink_h);
}

static lv_obj_t *page_about_create(lv_obj_t *parent)
{
    about_collect();
    page_about.scroll_index = 0;
    page_about.root = page_panel_create(parent);
    lv_obj_t *column = page_view_create(page_about.root);

    lv_obj_t *title = lv_obj_create(column);
    lv_obj_remove_style_all(title);
    lv_obj_set_size(title, lv_pct(100), ui_px(ABOUT_TITLE_H));
    lv_obj_set_style_bg_opa(title, LV_OPA_TRANSP, 0);
    about_bottom_border(title, ABOUT_TITLE_BORDER_OPA);
    lv_obj_clear_flag(title, LV_OBJ_FLAG_SCROLLABLE);
    gradient_label_create(&page_about.title_label, title, lang_text(TXT_ABOUT), fonts_slots().font_title,
                          LV_ALIGN_CENTER, 0, 0);

    lv_obj_t *list = lv_obj_create(column);
    lv_obj_remove_style_all(list);
    lv_obj_set_width(list, lv_pct(100));
    lv_obj_set_flex_grow(list, 1);
    lv_obj_set_flex_flow(list, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_bg_opa(list, LV_OPA_TRANSP, 0);
    lv_obj_set_style_pad_all(list, 0, 0);
    lv_obj_set_scroll_dir(list, LV_DIR_VER);
    lv_obj_set_scroll_snap_y(list, LV_SCROLL_SNAP_START);
    about_labels_t labels;
    for (int32_t i = 0; i < ABOUT_CARDS; i++)
        page_about.card_objs[i] = about_card_obj(list, i, &labels);
    about_fit_texts(list, &labels);
    return page_about.root;
}

static void page_about_on_key(uint32_t key)
{
    int32_t index = page_about.scroll_index;
    switch (key) {
    case LV_KEY_ENTER:
    case LV_KEY_ESC:
        app_close_page();
        return;
    case LV_KEY_UP:
        if (index > 0)
            index--;
        break;
    case LV_KEY_DOWN:
        if (index < ABOUT_CARDS - 1)
            index++;
        break;
    default:
        return;
    }
    if (index == page_about.scroll_index)
        return;
    page_about.scroll_index = index;
    printf("[NAV] about: scroll[%d]\n", (int)index);
    lv_obj_scroll_to_view(page_about.card_objs[index], LV_ANIM_OFF);
}

static void page_about_destroy()
{
    for (lv_obj_t *&obj : page_about.card_objs)
        obj = nullptr;
    page_about.root = nullptr;
    page_about.scroll_index = 0;
    memset(page_about.cards, 0, sizeof page_about.cards);
}

static const menu_page_t PAGE_ABOUT = {page_about_create, page_about_on_key, page_about_destroy};

const menu_page_t *page_about_get() { return &PAGE_ABOUT; }
