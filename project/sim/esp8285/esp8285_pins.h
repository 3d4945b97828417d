// The control driver's pin nodes as the simulated module sees them: every write of a
// node, in the order written, with the value written, however late the module looks.
// Each node is held under a read lease, so a writer's open waits until the module has
// taken in the writes before it; the module then puts a fresh leased copy of the node
// in its place and lets the writer write the old one, whose close it hears.
#pragma once
#include <string>
#include <vector>

// Watches the nodes names in dir; their values now in values. 0 or -1 (errno).
int esp_pins_open(const std::string &dir, const std::vector<std::string> &names, std::vector<std::string> *values);
// Descriptors to poll for input; esp_pins_service when either has some.
void esp_pins_fds(int *signal_fd, int *notify_fd);
// Lets waiting writers through and hands each write that ended to written, in order:
// the node's name and the text written.
void esp_pins_service(void (*written)(const std::string &name, const std::string &value));
