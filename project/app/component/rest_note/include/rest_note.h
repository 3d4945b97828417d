// Rest notes: before a program drives a thing away from rest it notes that thing's rest in a
// small file of its own under /var/run; it drops the entry once it has put the thing back. An
// end that runs no code (SIGKILL, a crash it cannot finish) leaves the file, and the next start
// of the same program puts back exactly what it notes, then removes it. /var/run is a tmpfs: a
// power loss clears the note together with the hardware it describes.
//
// The file holds one entry a line, "KEY REST\n", in the order noted. A KEY starting with '/' is
// a node whose rest is the text REST (written back whole); any other KEY names an action of the
// program's own, with REST as its argument. Keys hold no blanks; no text holds a newline.
// Every change rewrites the file whole (a new file renamed over the old), so a kill leaves either
// the old note or the new one. Calls within one process are serialised (an action handler
// may call them); none is safe in a signal handler.
#pragma once
#include <string>
#include <vector>

struct rest_note_entry_t {
    std::string key;
    std::string rest;
};

// Notes KEY's rest. A key already noted keeps its first rest (the thing's true rest, noted before
// the first drive): 0 then too. -1 with errno (EINVAL for a key or rest the format cannot hold).
int rest_note_set(const char *file, const char *key, const char *rest);

// Drops KEY's entry (nothing to drop is 0 too); the file goes with its last entry. 0 or -1.
int rest_note_drop(const char *file, const char *key);

// Reads the entries in the order noted: 0 (none when there is no file) or -1 with errno.
int rest_note_read(const char *file, std::vector<rest_note_entry_t> *entries);

// Calls an action entry's handler: 0 when it put the thing back, -1 when not.
typedef int (*rest_note_action_fn)(const char *key, const char *rest, void *ctx);

// Puts back every entry in the order noted (nodes by a write of their rest, other keys through
// action, which may be null when the program notes no actions), then removes the file. Each
// entry put back or failed is handed to report (may be null) with 0 or -1. Returns the number
// of entries that could not be put back, or -1 when the note could not be read.
int rest_note_restore(const char *file, rest_note_action_fn action, void *ctx,
                      void (*report)(const rest_note_entry_t &entry, int rc, void *ctx));
