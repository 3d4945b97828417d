// The frame end to end inside one sandbox: the board's files, a program started
// and stopped, its syslog line captured, the live board's buttons, reboot.
#include "testkit.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// The cells of a markdown table row; "\|" inside a cell is a pipe of its text.
std::vector<std::string> table_cells(const std::string &row)
{
    std::vector<std::string> cells(1);
    for (size_t i = 1; i < row.size(); i++) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|')
            cells.back() += row[++i];
        else if (row[i] == '|')
            cells.emplace_back();
        else
            cells.back() += row[i];
    }
    cells.pop_back(); // after the closing pipe
    return cells;
}

// Every command the board's document names in its command tables: the first two words
// of each `...` in a "command" column ("link fault", "press <KEY>").
std::vector<std::string> documented_commands()
{
    std::istringstream doc(tk_read_file(VQ_BOARD_DOC));
    std::vector<std::string> out;
    int column = -1;
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("|", 0) != 0) {
            column = -1;
            continue;
        }
        std::vector<std::string> cells = table_cells(line);
        if (column < 0) {
            for (size_t c = 0; c < cells.size(); c++)
                if (cells[c] == " command ")
                    column = (int)c;
            continue;
        }
        if ((size_t)column >= cells.size())
            continue;
        const std::string &cell = cells[(size_t)column];
        for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at + 1)) {
            size_t end = cell.find('`', at + 1);
            if (end == std::string::npos)
                break;
            std::istringstream words(cell.substr(at + 1, end - at - 1));
            std::string first, second;
            words >> first >> second;
            out.push_back(second.empty() ? first : first + " " + second);
            at = end;
        }
    }
    return out;
}

}

TEST(Sandbox, BoardFilesAreLaidOut)
{
    EXPECT_EQ(tk_read_file("/sys/bus/spi/devices/spi0.0/osd_pos_x"), "560\n");
    EXPECT_EQ(tk_read_file("/sys/bus/iio/devices/iio:device0/in_voltage0_raw"), "0\n");
    EXPECT_TRUE(tk_wait_path("/dev/vendor_storage", true, 0));
    EXPECT_TRUE(tk_wait_path("/oem/usr/bin/board_sim", true, 0));
    EXPECT_EQ(tk_sh("test -d /mnt/sdcard && test -d /userdata && test -d /var/run"), 0);
}

TEST(Sandbox, ProgramLogsThroughSyslogAndStops)
{
    pid_t pid = tk_start({"sh", "-c", "logger -i -t frame_probe 'frame is up'; exec sleep 600"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(tk_wait_syslog("frame_probe"));
    EXPECT_TRUE(tk_wait_syslog("frame is up"));
    int status = tk_stop(pid);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(Sandbox, BoardPressesAndReleasesKeys)
{
    const char *ch0 = "/sys/bus/iio/devices/iio:device0/in_voltage0_raw";
    const char *ch1 = "/sys/bus/iio/devices/iio:device0/in_voltage1_raw";
    EXPECT_EQ(tk_board("press OK 300"), "OK pressed OK");
    EXPECT_TRUE(tk_wait_equal(ch0, "5800\n"));
    EXPECT_TRUE(tk_wait_equal(ch0, "0\n"));
    EXPECT_EQ(tk_board("press REC 50"), "OK pressed REC");
    EXPECT_TRUE(tk_wait_equal(ch1, "0\n"));
    EXPECT_EQ(tk_board("press NOPE 10").rfind("ERR", 0), 0u);
    EXPECT_EQ(tk_board("press OK x").rfind("ERR", 0), 0u);
}

TEST(Sandbox, HelpListsEveryDocumentedCommand)
{
    std::vector<pid_t> peers;
    for (const char *peer : {"k4x7_sim", "sd_sim", "htk_sim", "fpga_spi_sim", "esp8285_sim", "panel_sim"})
        peers.push_back(tk_start({peer}, std::string("/var/log/") + peer + ".out"));
    for (const char *word : {"link", "sd", "htk", "fpga", "esp", "snapshot"})
        ASSERT_TRUE(tk_wait_path(std::string("/board/.frame/") + word + ".sock")) << word;

    std::string help = tk_board("help");
    ASSERT_EQ(help.rfind("OK commands:\n", 0), 0u) << help;
    std::vector<std::string> documented = documented_commands();
    EXPECT_GT(documented.size(), 30u);
    for (const std::string &cmd : documented) {
        // A line for the command word that names its second word.
        std::string word = cmd.substr(0, cmd.find(' ')), rest = cmd.size() > word.size() ? cmd.substr(word.size() + 1) : "";
        size_t line = std::min(help.find("\n  " + word + " "), help.find("\n  " + word + "\n"));
        std::string text = line == std::string::npos ? "" : help.substr(line + 1, help.find('\n', line + 1) - line - 1);
        EXPECT_NE(text.find(rest), std::string::npos) << "help lacks \"" << cmd << "\":\n" << help;
        EXPECT_FALSE(text.empty()) << "help lacks \"" << word << "\":\n" << help;
    }
    for (pid_t p : peers)
        EXPECT_EQ(tk_exit_code(tk_stop(p)), 0);

    // A peer that stopped is not listed.
    help = tk_board("help");
    EXPECT_EQ(help.find("\n  link "), std::string::npos) << help;
    EXPECT_NE(help.find("\n  press <KEY> <ms>"), std::string::npos) << help;
}

TEST(Sandbox, RebootIsRecordedAndEndsServices)
{
    pid_t service = tk_start({"sleep", "600"});
    ASSERT_GT(service, 0);
    pid_t reboot = tk_start({"reboot"});
    EXPECT_EQ(tk_exit_code(tk_wait_exit(reboot)), 0);
    int status = tk_wait_exit(service);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(tk_wait_text("/var/log/reboot.log", "reboot"));
    EXPECT_EQ(tk_sh("hwclock -w"), 0);
    EXPECT_TRUE(tk_wait_text("/var/log/hwclock.log", "hwclock -w"));
}
