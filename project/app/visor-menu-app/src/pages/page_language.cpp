// Language page: the eleven menu languages by their own names; ENTER switches the
// language at once (fonts, styles, texts) and saves it.
#include <cstdio>

#include "app_texts.h"
#include "lang.h"
#include "page_choice.h"
#include "pages.h"
#include "settings.h"

static choice_state_t language_state;

static int32_t language_initial()
{
    int32_t lang = lang_get();
    return lang >= 0 && lang < LANG_COUNT ? lang : 0;
}

static void language_log_select(int32_t choice)
{
    printf("[NAV] language: select item[%d] %s\n", (int)choice, lang_name(choice));
}

static void language_enter(int32_t choice)
{
    printf("[NAV] language: ENTER -> set lang=%d %s\n", (int)choice, lang_name(choice));
    lang_set(choice);
    app_rebuild_texts();
    settings_get_mutable()->language = choice;
    settings_save();
}

static const choice_page_t LANGUAGE = {
    &language_state, 98, LANG_COUNT, nullptr, false, true, CHOICE_INTO_VIEW, true, 3, 9,
    language_initial, language_log_select, language_enter,
};
CHOICE_PAGE_DESCRIPTOR(PAGE_LANGUAGE, LANGUAGE);

const menu_page_t *page_language_get() { return &PAGE_LANGUAGE; }
