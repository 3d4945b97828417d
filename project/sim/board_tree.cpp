// Lays out the simulated board's file tree from the *.nodes tables.
#include "board.h"
#include "board_picture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

static int make_dirs(const std::string &path)
{
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0755) < 0 && errno != EEXIST) {
                fprintf(stderr, "board_sim: mkdir %s: %s\n", part.c_str(), strerror(errno));
                return -1;
            }
        }
    }
    return 0;
}

static std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

static int apply_nodes(const std::string &root, const std::string &file)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t sp = line.find(' ');
        std::string path = line.substr(0, sp);
        std::string content = sp == std::string::npos ? "" : unescape(line.substr(sp + 1));
        std::string full = root + path;
        if (content.rfind("-> ", 0) == 0) {
            // "PATH -> TARGET": a symbolic link, as sysfs has for a device's "device" entry.
            unlink(full.c_str());
            if (make_dirs(full.substr(0, full.rfind('/'))) < 0 || symlink(content.c_str() + 3, full.c_str()) < 0) {
                fprintf(stderr, "board_sim: symlink %s: %s\n", full.c_str(), strerror(errno));
                return -1;
            }
            continue;
        }
        if (content.rfind("<= ", 0) == 0) {
            // "PATH <= KIND W H": a picture the board makes (the menu's installed pictures).
            if (make_dirs(full.substr(0, full.rfind('/'))) < 0 || board_make_picture(full, content.substr(3)) < 0)
                return -1;
            continue;
        }
        if (content.rfind("[sparse ", 0) == 0 && content.back() == ']') {
            // "PATH [sparse SIZE]": a file of SIZE bytes (decimal or 0x hex) holding no data,
            // as a window of physical memory that a program maps.
            unsigned long long size = strtoull(content.c_str() + 8, nullptr, 0);
            if (make_dirs(full.substr(0, full.rfind('/'))) < 0 || board_write(full, "") < 0 ||
                truncate(full.c_str(), (off_t)size) < 0) {
                fprintf(stderr, "board_sim: sparse %s: %s\n", full.c_str(), strerror(errno));
                return -1;
            }
            continue;
        }
        if (path.back() == '/') {
            if (make_dirs(full.substr(0, full.size() - 1)) < 0)
                return -1;
            continue;
        }
        if (make_dirs(full.substr(0, full.rfind('/'))) < 0 || board_write(full, content) < 0)
            return -1;
    }
    return 0;
}

int board_init_tree(const std::string &root, const std::string &nodes_dir)
{
    DIR *d = opendir(nodes_dir.c_str());
    if (!d) {
        fprintf(stderr, "board_sim: %s: %s\n", nodes_dir.c_str(), strerror(errno));
        return -1;
    }
    std::vector<std::string> files;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".nodes") == 0)
            files.push_back(nodes_dir + "/" + name);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    for (const std::string &f : files)
        if (apply_nodes(root, f) < 0)
            return -1;
    return board_write(root + "/.board", "simulated goggles board\n");
}

int board_write(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        fprintf(stderr, "board_sim: %s: %s\n", path.c_str(), strerror(errno));
        return -1;
    }
    fwrite(text.data(), 1, text.size(), f);
    return fclose(f) == 0 ? 0 : -1;
}
