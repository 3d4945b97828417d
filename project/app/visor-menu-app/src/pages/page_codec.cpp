// Codec page: H.264 or H.265 for recordings, saved as record_codec.
#include <cstdio>

#include "page_choice.h"
#include "pages.h"
#include "settings.h"

static const int32_t CODEC_TEXTS[] = {43, 44};
static choice_state_t codec_state;

static int32_t codec_initial()
{
    int32_t codec = settings_get()->record_codec;
    return codec >= 0 && codec <= 1 ? codec : 0;
}

static void codec_log_select(int32_t choice) { printf("[NAV] codec: select item[%d]\n", (int)choice); }

static void codec_enter(int32_t choice)
{
    printf("[NAV] codec: ENTER -> set codec=%d\n", (int)choice);
    settings_get_mutable()->record_codec = choice;
    settings_save();
}

static const choice_page_t CODEC = {
    &codec_state, 42, 2, CODEC_TEXTS, false, true, CHOICE_CENTRE, false, 0, 0,
    codec_initial, codec_log_select, codec_enter,
};
CHOICE_PAGE_DESCRIPTOR(PAGE_CODEC, CODEC);

const menu_page_t *page_codec_get() { return &PAGE_CODEC; }
