// The menu's toast and delete dialog in every UI language: the dialog's title, question
// and buttons, the toast's "Back", and the player's messages per exit status.
#include "app_dialogs.h"
#include "fonts.h"
#include "lang.h"
#include "menu_display.h"
#include "player_launch.h"
#include "styles.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// The label texts on the top layer, depth first.
static void texts_under(lv_obj_t *obj, std::vector<std::string> &out)
{
    if (lv_obj_check_type(obj, &lv_label_class))
        out.push_back(lv_label_get_text(obj));
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); i++)
        texts_under(lv_obj_get_child(obj, (int32_t)i), out);
}

static std::vector<std::string> overlay_texts()
{
    std::vector<std::string> out;
    texts_under(lv_layer_top(), out);
    return out;
}

class AppDialogs : public ::testing::Test {
  protected:
    void SetUp() override
    {
        menu_display_start(1920, 1080);
        fonts_load();
        fonts_select(2);
        styles_build();
    }
    void TearDown() override
    {
        sd_toast_dismiss();
        del_dialog_dismiss();
        lang_set(LANG_EN);
        menu_display_stop();
    }
};

TEST_F(AppDialogs, OverlaysSpeakTheUiLanguage)
{
    const struct {
        int status; // wait status of the player
        bool in_use;
        int text;   // -1: no toast
    } endings[] = {
        {W_EXITCODE(2, 0), false, 147}, {W_EXITCODE(2, 0), true, 147}, {W_EXITCODE(3, 0), false, 149},
        {W_EXITCODE(3, 0), true, 148},  {W_EXITCODE(0, 0), false, -1}, {W_EXITCODE(1, 0), false, -1},
        {SIGKILL, false, -1},
    };
    for (int32_t lang = 0; lang <= LANG_IT; lang++) {
        SCOPED_TRACE(lang_name(lang));
        const char *const *table = lang_table(lang);
        lang_set(lang);
        del_dialog_show(0);
        EXPECT_EQ(overlay_texts(), (std::vector<std::string>{table[142], table[143], table[26], table[72]}));
        del_dialog_dismiss();
        for (const auto &e : endings) {
            const char *msg = player_exit_message(e.status, e.in_use);
            if (e.text < 0) {
                EXPECT_EQ(msg, nullptr) << e.status;
                continue;
            }
            ASSERT_NE(msg, nullptr) << e.status;
            EXPECT_STREQ(msg, table[e.text]) << e.status;
            sd_toast_show(msg);
            EXPECT_EQ(overlay_texts(), (std::vector<std::string>{table[e.text], table[27]}));
            sd_toast_dismiss();
        }
    }
}
