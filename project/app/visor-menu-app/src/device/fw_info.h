// Firmware information: the version and product model read once from the installed
// image's small text files, the version as text ("V1.02.03") and as a comparable code
// (10203), and the formatting of codes for the upgrade page.
#pragma once
#include <cstddef>
#include <cstdint>

// The first value of a "KEY=value", "key: value" or bare-value text file; 0 or -1.
int fwinfo_read_value(const char *path, char *buf, size_t size);
// Parses "[vV]major[.minor[.patch]]" (each clamped to 99) and formats "V%d.%02d.%02d"
// into buf when one is given; the code major x 10000 + minor x 100 + patch, or -1.
int32_t fwinfo_parse_version(const char *text, char *buf, size_t size);
// "N/A" for a negative code, else "V%d.%02d.%02d".
void fwinfo_format_code(int32_t code, char *buf, size_t size);

// Cached accessors; each loads the files first when needed. A missing buffer or size 0
// gives -1.
int fwinfo_get_version(char *buf, size_t size); // -1 when no parsable version (text copied anyway)
int32_t fwinfo_get_code();
int fwinfo_get_model(char *buf, size_t size); // -1 when the model is empty

// The installed image's files, in the order they are tried (NULL-terminated).
extern const char *const FWINFO_VERSION_FILES[];
extern const char *const FWINFO_MODEL_FILES[];

// Fills the cache from the first file of each NULL-terminated list that has a value
// (the accessors use the installed image's files).
void fwinfo_load(const char *const *version_files, const char *const *model_files);
