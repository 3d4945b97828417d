// Fake daemon for client tests: a unix stream server that takes one fixed-size request
// per connection, records its raw bytes and answers with canned reply bytes, a short
// reply, nothing at all (until the client gives up) or a close.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef enum {
    FAKE_REPLY_FULL = 0, // the whole canned reply, then close
    FAKE_REPLY_SHORT,    // the first short_len bytes of the reply, then close
    FAKE_REPLY_SILENT,   // no reply; the connection stays open until the client closes it
    FAKE_REPLY_CLOSE,    // close at once after the request
} fake_reply_mode_t;

struct fake_reply_t {
    std::string bytes;
    int mode = FAKE_REPLY_FULL;
    size_t short_len = 0;
};

struct fake_server_t {
    std::string path;
    size_t request_size = 0;
    int listen_fd = -1;
    int wake_fd[2] = {-1, -1};
    std::thread thread;
    std::mutex lock; // guards everything below
    std::condition_variable changed;
    std::vector<std::string> requests; // raw bytes read from each connection (up to request_size)
    fake_reply_t reply;              // the answer when nothing is queued
    std::deque<fake_reply_t> queued; // one-time answers, used first, in order
    int connections = 0; // accepted
    int served = 0;      // answered and closed
};

// Unlinks path, listens on it and serves on a thread of its own; 0 or -1.
int fake_server_start(fake_server_t *srv, const std::string &path, size_t request_size);
// Stops serving, closes the socket and unlinks its path.
void fake_server_stop(fake_server_t *srv);
// The answer to every following connection.
void fake_server_set_reply(fake_server_t *srv, const void *bytes, size_t n, int mode = FAKE_REPLY_FULL,
                           size_t short_len = 0);
// A one-time answer for the next connection that finds no earlier one queued.
void fake_server_queue_reply(fake_server_t *srv, const void *bytes, size_t n, int mode = FAKE_REPLY_FULL,
                             size_t short_len = 0);
// Connections accepted so far, and the requests they carried.
int fake_server_connections(fake_server_t *srv);
std::vector<std::string> fake_server_requests(fake_server_t *srv);
// Waits until n connections were served (their answer given); false on time-out.
bool fake_server_wait_served(fake_server_t *srv, int n, int timeout_ms);
