// visor_menu_app on the simulated board with a FIFO where its settings file belongs: the
// start does not wait on it, the defaults are taken and written as a regular file in its
// place, and the menu takes keys.
#include "testkit.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define LOG "/userdata/visor_menu.log"
#define SETTINGS "/userdata/visor_menu_settings.json"

TEST(MenuSettingsFifo, StartsWithTheDefaultsAndTakesKeys)
{
    pid_t sim = tk_start({"k4x7_sim"}, "/var/log/k4x7_sim.out");
    ASSERT_TRUE(tk_wait_path("/dev/ttyS5"));
    pid_t devctl = tk_start({"vq_devctl", "-d", "/dev/ttyS5"}, "/var/log/vq_devctl.out");
    ASSERT_TRUE(tk_wait_syslog("server listening on /tmp/vq_devctl.sock"));
    pid_t keyboard = tk_start({"vq_keyboard"}, "/var/log/vq_keyboard.out");
    ASSERT_TRUE(tk_wait_path("/tmp/vq_keyboard.sock"));
    pid_t panel = tk_start({"panel_sim"}, "/var/log/panel_sim.out");
    ASSERT_TRUE(tk_wait_path("/board/.frame/snapshot.sock"));

    unlink(SETTINGS);
    ASSERT_EQ(mkfifo(SETTINGS, 0644), 0);
    pid_t menu = tk_start({"visor_menu_app"});
    ASSERT_GT(menu, 0);
    EXPECT_TRUE(tk_wait_text(LOG, "[settings] no config file, using defaults\n"));
    EXPECT_TRUE(tk_wait_text(LOG, "[VQKEY] connected via TCP SUBSCRIBE"));
    struct stat st;
    ASSERT_EQ(stat(SETTINGS, &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode)); // a read of the FIFO would wait for good
    EXPECT_NE(tk_read_file(SETTINGS).find("\"brightness\": 70,\n"), std::string::npos);

    size_t mark = tk_read_file(LOG).size();
    EXPECT_EQ(tk_board("press OK 200").rfind("OK", 0), 0u);
    EXPECT_TRUE(tk_wait_text(LOG, "[APP] app_init complete", TK_WAIT_MS, mark));

    for (pid_t p : {menu, panel, keyboard, devctl, sim})
        if (p > 0)
            tk_stop(p);
}
