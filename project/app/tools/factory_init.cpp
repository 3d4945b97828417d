// factory_init: run-once set-up of a freshly flashed device. Creates the factory folders,
// the product identity file factory1.conf (read-only), the factory defaults factory2.conf
// and /userdata/userdata.conf, each only when missing: a file that exists is never rewritten.
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#define FACTORY1_DIR "/factory/factory1"
#define FACTORY2_DIR "/factory/factory2"
#define FACTORY1_CONF FACTORY1_DIR "/factory1.conf"
#define FACTORY2_CONF FACTORY2_DIR "/factory2.conf"
#define USERDATA_DIR "/userdata"
#define USERDATA_CONF USERDATA_DIR "/userdata.conf"
#define FACTORY_DIR_MODE 0755
#define FACTORY1_MODE 0444

// Built-in identity placeholders; the production line writes the real identity.
static const struct {
    const char *product_name;
    const char *product_model;
    const char *production_stage;
    const char *serial_number;
    int brightness;
    const char *mode_2d_3d;
    int motor_position;
} factory_defaults = {"Luckfox-Pico-RV1103B", "LFP-RV1103B-V1.0", "MASS_PRODUCTION", "SN000000000", 80, "2D", 0};

// One line of a configuration file: format filled with value.
template <typename T> static std::string factory_line(const char *format, T value)
{
    char buf[128];
    snprintf(buf, sizeof buf, format, value);
    return buf;
}

static std::string factory1_text()
{
    return std::string("# Factory1 Configuration - Product Information (Read-only)\n"
                       "# This file contains immutable product information\n"
                       "\n"
                       "# Product Information\n") +
           factory_line("product_name=%s\n", factory_defaults.product_name) +
           factory_line("product_model=%s\n", factory_defaults.product_model) +
           factory_line("production_stage=%s\n", factory_defaults.production_stage) +
           factory_line("serial_number=%s\n", factory_defaults.serial_number) +
           "\n"
           "# Note: This file is read-only and should not be modified\n"
           "# after initial programming\n";
}

static std::string factory2_text()
{
    return std::string("# Factory2 Configuration - Default Factory Settings\n"
                       "# This file contains default factory settings that can be modified\n"
                       "\n"
                       "# Display Settings\n") +
           factory_line("default_brightness=%d\n", factory_defaults.brightness) +
           factory_line("default_2d_3d_mode=%s\n", factory_defaults.mode_2d_3d) +
           "\n"
           "# Motor Settings\n" +
           factory_line("default_motor_position=%d\n", factory_defaults.motor_position) +
           "\n"
           "# Note: These are factory default values that can be modified\n"
           "# during production or service\n";
}

static const char USERDATA_TEXT[] = "# User Data Configuration\n"
                                    "# This file contains user-customizable data\n"
                                    "# Format: [category] key=value (type)\n"
                                    "\n";

static bool factory_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// 0 when the folder was made or exists (the matching line printed), else perror and -1.
static int factory_mkdir(const char *path, const char *created, const char *exists, const char *failed)
{
    if (mkdir(path, FACTORY_DIR_MODE) == 0) {
        printf(created, path);
        return 0;
    }
    if (errno == EEXIST) {
        printf(exists, path);
        return 0;
    }
    perror(failed);
    return -1;
}

// Writes a new file whole; on any failure perror(failed), the partial file is removed so
// that the next run creates it again, and -1.
static int factory_write(const char *path, const std::string &text, const char *failed)
{
    FILE *f = fopen(path, "w");
    if (!f) {
        perror(failed);
        return -1;
    }
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        perror(failed);
        unlink(path);
        return -1;
    }
    return 0;
}

static int factory_create_partitions(bool need1, bool need2)
{
    printf("Creating factory partitions...\n");
    if (need1) {
        if (factory_write(FACTORY1_CONF, factory1_text(), "Failed to create factory1.conf") != 0)
            return -1;
        if (chmod(FACTORY1_CONF, FACTORY1_MODE) != 0) {
            perror("Failed to set permissions");
            return -1;
        }
        printf("Set permissions %o on: %s\n", FACTORY1_MODE, FACTORY1_CONF);
    }
    if (need2 && factory_write(FACTORY2_CONF, factory2_text(), "Failed to create factory2.conf") != 0)
        return -1;
    printf("Factory partitions created successfully\n");
    return 0;
}

static int factory_init_factory()
{
    printf("Initializing factory system...\n");
    if (factory_mkdir(FACTORY1_DIR, "Created directory: %s\n", "Directory already exists: %s\n",
                      "Failed to create directory") != 0 ||
        factory_mkdir(FACTORY2_DIR, "Created directory: %s\n", "Directory already exists: %s\n",
                      "Failed to create directory") != 0)
        return -1;
    bool need1 = !factory_exists(FACTORY1_CONF);
    bool need2 = !factory_exists(FACTORY2_CONF);
    if (need1 || need2) {
        printf("Creating factory partitions for first time...\n");
        if (factory_create_partitions(need1, need2) != 0) {
            printf("Failed to create factory partitions\n"); // a progress line: standard output
            return -1;
        }
    } else {
        printf("Factory partitions already exist, skipping creation\n");
    }
    printf("Factory system initialized successfully\n");
    return 0;
}

static int factory_init_userdata()
{
    printf("Initializing userdata system...\n");
    if (factory_mkdir(USERDATA_DIR, "Created userdata directory: %s\n", "Userdata directory already exists: %s\n",
                      "Failed to create userdata directory") != 0)
        return -1;
    if (!factory_exists(USERDATA_CONF)) {
        if (factory_write(USERDATA_CONF, USERDATA_TEXT, "Failed to create userdata config file") != 0)
            return -1;
        printf("Created userdata config file: %s\n", USERDATA_CONF);
    } else {
        printf("Userdata config already exists, skipping creation\n");
    }
    printf("Userdata system initialized successfully\n");
    return 0;
}

static void factory_print_summary()
{
    printf("VQ Factory System Information\n"
           "============================\n");
    printf("Factory1 (Read-only): %s\n", FACTORY1_CONF);
    printf("Factory2 (Writable): %s\n", FACTORY2_CONF);
    printf("\nDefault Values:\n");
    printf("  Product Name: %s\n", factory_defaults.product_name);
    printf("  Product Model: %s\n", factory_defaults.product_model);
    printf("  Production Stage: %s\n", factory_defaults.production_stage);
    printf("  Serial Number: %s\n", factory_defaults.serial_number);
    printf("  Default Brightness: %d\n", factory_defaults.brightness);
    printf("  Default 2D/3D Mode: %s\n", factory_defaults.mode_2d_3d);
    printf("  Default Motor Position: %d\n", factory_defaults.motor_position);
    printf("\n");
    printf("VQ User Data System Information\n"
           "===============================\n");
    printf("Config File: %s\n", USERDATA_CONF);
    printf("Directory: %s\n", USERDATA_DIR);
    printf("Supported Types: string, int, float, bool\n");
    printf("Categories: system, user, app, network, display, audio\n");
    printf("\n");
}

int main()
{
    printf("VQ Factory Management Application for RV1103B\n%s\n\n", std::string(42, '=').c_str());
    if (factory_init_factory() != 0) {
        fflush(stdout);
        fprintf(stderr, "Failed to initialize factory system\n");
        return 255;
    }
    if (factory_init_userdata() != 0) {
        fflush(stdout);
        fprintf(stderr, "Failed to initialize userdata system\n");
        return 255;
    }
    factory_print_summary();
    printf("\nFactory management done. (run-once)\n");
    return 0;
}
