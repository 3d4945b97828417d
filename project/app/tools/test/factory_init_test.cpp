// factory_init on the simulated board: the first run's files and output, a second run that
// changes nothing, missing files created again without touching the ones that exist (a
// production line's identity stays), and the failure exits.
#include "testkit.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define F1 "/factory/factory1/factory1.conf"
#define F2 "/factory/factory2/factory2.conf"
#define UD "/userdata/userdata.conf"

struct ToolRun {
    int rc;
    std::string out, err;
};

static ToolRun factory_init()
{
    ToolRun r;
    r.rc = tk_sh("factory_init 2>/tmp/factory.err", &r.out);
    r.err = tk_read_file("/tmp/factory.err");
    return r;
}

static const char FACTORY1_TEXT[] = "# Factory1 Configuration - Product Information (Read-only)\n"
                                    "# This file contains immutable product information\n"
                                    "\n"
                                    "# Product Information\n"
                                    "product_name=Luckfox-Pico-RV1103B\n"
                                    "product_model=LFP-RV1103B-V1.0\n"
                                    "production_stage=MASS_PRODUCTION\n"
                                    "serial_number=SN000000000\n"
                                    "\n"
                                    "# Note: This file is read-only and should not be modified\n"
                                    "# after initial programming\n";

static const char FACTORY2_TEXT[] = "# Factory2 Configuration - Default Factory Settings\n"
                                    "# This file contains default factory settings that can be modified\n"
                                    "\n"
                                    "# Display Settings\n"
                                    "default_brightness=80\n"
                                    "default_2d_3d_mode=2D\n"
                                    "\n"
                                    "# Motor Settings\n"
                                    "default_motor_position=0\n"
                                    "\n"
                                    "# Note: These are factory default values that can be modified\n"
                                    "# during production or service\n";

static const char USERDATA_TEXT[] = "# User Data Configuration\n"
                                    "# This file contains user-customizable data\n"
                                    "# Format: [category] key=value (type)\n"
                                    "\n";

static const char SUMMARY[] = "VQ Factory System Information\n"
                              "============================\n"
                              "Factory1 (Read-only): /factory/factory1/factory1.conf\n"
                              "Factory2 (Writable): /factory/factory2/factory2.conf\n"
                              "\n"
                              "Default Values:\n"
                              "  Product Name: Luckfox-Pico-RV1103B\n"
                              "  Product Model: LFP-RV1103B-V1.0\n"
                              "  Production Stage: MASS_PRODUCTION\n"
                              "  Serial Number: SN000000000\n"
                              "  Default Brightness: 80\n"
                              "  Default 2D/3D Mode: 2D\n"
                              "  Default Motor Position: 0\n"
                              "\n"
                              "VQ User Data System Information\n"
                              "===============================\n"
                              "Config File: /userdata/userdata.conf\n"
                              "Directory: /userdata\n"
                              "Supported Types: string, int, float, bool\n"
                              "Categories: system, user, app, network, display, audio\n"
                              "\n"
                              "\n"
                              "Factory management done. (run-once)\n";

static const char BANNER[] = "VQ Factory Management Application for RV1103B\n"
                             "==========================================\n"
                             "\n";

static unsigned mode_of(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? (unsigned)(st.st_mode & 07777) : 0;
}

class FactoryInit : public ::testing::Test {
protected:
    void SetUp() override
    {
        tk_sh("rm -rf /factory/factory1 /factory/factory2 " UD);
    }
    // What a production line leaves: the real identity in factory1.conf, still read-only.
    static void write_identity(const std::string &text)
    {
        chmod(F1, 0644);
        ASSERT_EQ(0, tk_write_file(F1, text));
        ASSERT_EQ(0, chmod(F1, 0444));
    }
};

TEST_F(FactoryInit, FirstRunCreatesFoldersAndFiles)
{
    ToolRun r = factory_init();
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(std::string(BANNER) +
                  "Initializing factory system...\n"
                  "Created directory: /factory/factory1\n"
                  "Created directory: /factory/factory2\n"
                  "Creating factory partitions for first time...\n"
                  "Creating factory partitions...\n"
                  "Set permissions 444 on: /factory/factory1/factory1.conf\n"
                  "Factory partitions created successfully\n"
                  "Factory system initialized successfully\n"
                  "Initializing userdata system...\n"
                  "Userdata directory already exists: /userdata\n"
                  "Created userdata config file: /userdata/userdata.conf\n"
                  "Userdata system initialized successfully\n" +
                  SUMMARY,
              r.out);
    EXPECT_EQ(FACTORY1_TEXT, tk_read_file(F1));
    EXPECT_EQ(FACTORY2_TEXT, tk_read_file(F2));
    EXPECT_EQ(USERDATA_TEXT, tk_read_file(UD));
    EXPECT_EQ(0444u, mode_of(F1));
    EXPECT_EQ(0755u, mode_of("/factory/factory1"));
    EXPECT_EQ(0755u, mode_of("/factory/factory2"));
}

TEST_F(FactoryInit, SecondRunChangesNothing)
{
    ASSERT_EQ(0, factory_init().rc);
    write_identity("product_name=Goggles\nserial_number=VQ2612190042\n");
    ASSERT_EQ(0, tk_write_file(F2, "default_brightness=55\n"));
    ASSERT_EQ(0, tk_write_file(UD, "[user] nick=ace (string)\n"));

    ToolRun r = factory_init();
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(std::string(BANNER) +
                  "Initializing factory system...\n"
                  "Directory already exists: /factory/factory1\n"
                  "Directory already exists: /factory/factory2\n"
                  "Factory partitions already exist, skipping creation\n"
                  "Factory system initialized successfully\n"
                  "Initializing userdata system...\n"
                  "Userdata directory already exists: /userdata\n"
                  "Userdata config already exists, skipping creation\n"
                  "Userdata system initialized successfully\n" +
                  SUMMARY,
              r.out);
    EXPECT_EQ("product_name=Goggles\nserial_number=VQ2612190042\n", tk_read_file(F1));
    EXPECT_EQ(0444u, mode_of(F1));
    EXPECT_EQ("default_brightness=55\n", tk_read_file(F2));
    EXPECT_EQ("[user] nick=ace (string)\n", tk_read_file(UD));
}

TEST_F(FactoryInit, OnlyMissingFilesAreCreatedAgain)
{
    ASSERT_EQ(0, factory_init().rc);
    const std::string identity = "product_name=Goggles\nserial_number=VQ2612190042\n";
    write_identity(identity);

    // factory2.conf gone: created again, the line's identity kept.
    ASSERT_EQ(0, unlink(F2));
    ToolRun r = factory_init();
    EXPECT_EQ(0, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("Directory already exists: /factory/factory2\n"
                                            "Creating factory partitions for first time...\n"
                                            "Creating factory partitions...\n"
                                            "Factory partitions created successfully\n"));
    EXPECT_EQ(std::string::npos, r.out.find("Set permissions"));
    EXPECT_EQ(identity, tk_read_file(F1));
    EXPECT_EQ(0444u, mode_of(F1));
    EXPECT_EQ(FACTORY2_TEXT, tk_read_file(F2));

    // factory1.conf gone: the defaults again, read-only; factory2.conf kept.
    ASSERT_EQ(0, tk_write_file(F2, "default_brightness=55\n"));
    ASSERT_EQ(0, unlink(F1));
    r = factory_init();
    EXPECT_EQ(0, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("Creating factory partitions...\n"
                                            "Set permissions 444 on: /factory/factory1/factory1.conf\n"
                                            "Factory partitions created successfully\n"));
    EXPECT_EQ(FACTORY1_TEXT, tk_read_file(F1));
    EXPECT_EQ(0444u, mode_of(F1));
    EXPECT_EQ("default_brightness=55\n", tk_read_file(F2));

    // A whole factory folder gone.
    tk_sh("rm -rf /factory/factory2 " UD);
    r = factory_init();
    EXPECT_EQ(0, r.rc);
    EXPECT_NE(std::string::npos, r.out.find("Directory already exists: /factory/factory1\n"
                                            "Created directory: /factory/factory2\n"));
    EXPECT_NE(std::string::npos, r.out.find("Created userdata config file: /userdata/userdata.conf\n"));
    EXPECT_EQ(FACTORY1_TEXT, tk_read_file(F1));
    EXPECT_EQ(FACTORY2_TEXT, tk_read_file(F2));
    EXPECT_EQ(USERDATA_TEXT, tk_read_file(UD));
}

TEST_F(FactoryInit, FailuresExitWith255AndNameTheSystem)
{
    // A file where the folder should be.
    ASSERT_EQ(0, tk_write_file("/factory/factory1", "not a folder\n"));
    ToolRun r = factory_init();
    EXPECT_EQ(255, r.rc);
    EXPECT_EQ("Failed to create factory1.conf: Not a directory\n"
              "Failed to initialize factory system\n",
              r.err);
    EXPECT_NE(std::string::npos, r.out.find("Creating factory partitions...\nFailed to create factory partitions\n"));
    EXPECT_EQ(std::string::npos, r.out.find("Initializing userdata system"));
    tk_sh("rm -rf /factory/factory1");

    // userdata.conf a link into a folder that does not exist.
    ASSERT_EQ(0, symlink("/userdata/gone/userdata.conf", UD));
    r = factory_init();
    EXPECT_EQ(255, r.rc);
    EXPECT_EQ("Failed to create userdata config file: No such file or directory\n"
              "Failed to initialize userdata system\n",
              r.err);
    EXPECT_NE(std::string::npos, r.out.find("Factory system initialized successfully\n"
                                            "Initializing userdata system...\n"));
    EXPECT_EQ(std::string::npos, r.out.find("Userdata system initialized successfully"));
    unlink(UD);
}

TEST_F(FactoryInit, AFileThatCannotBeWrittenWholeIsNotLeftBehind)
{
    // The factory partition full: a partly written factory1.conf would count as present on
    // the next run and never be completed.
    ASSERT_EQ(0, tk_sh("/usr/bin/mount -t tmpfs -o size=4k tmpfs /factory && "
                       "dd if=/dev/zero of=/factory/fill bs=1k count=8 2>/dev/null; true"));
    ToolRun r = factory_init();
    bool exists = access(F1, F_OK) == 0;
    tk_sh("/usr/bin/umount /factory");
    EXPECT_EQ(255, r.rc);
    EXPECT_EQ("Failed to create factory1.conf: No space left on device\n"
              "Failed to initialize factory system\n",
              r.err);
    EXPECT_NE(std::string::npos, r.out.find("Creating factory partitions...\nFailed to create factory partitions\n"));
    EXPECT_FALSE(exists);
}
