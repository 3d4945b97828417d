// The PC's side of a running StationTest in the tests: bytes sent on and read from the
// pty at the gadget serial port, the program started on that link, and the usage text
// the program prints.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes_t;

// Reads up to n bytes from fd (bounded wait); fewer when the wait runs out.
bytes_t stn_test_receive(int fd, size_t n);
// Writes all of b to fd (a test failure when it cannot).
void stn_test_send(int fd, const bytes_t &b);
// The usage text of the program started as prog.
std::string stn_test_usage(const std::string &prog);
// Opens the PC's end of a pty linked at /dev/ttyGS0, starts argv with its output in
// out_file (*pid) and waits until its link runs; the PC's descriptor, or -1.
int stn_test_start_linked(const std::vector<std::string> &argv, const std::string &out_file, pid_t *pid);
