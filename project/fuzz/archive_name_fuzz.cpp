// Update archive names on the card: a name is accepted for a model only in the form
// MODEL_OTA_RVdddddd_Mdddddd_Fdddddd.tar, and then its release number is the six digits
// after "RV". The input is the model (up to the first NUL) and the name.
#include "page_upgrade.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(memchr(text, '\0', size));
    if (!nul)
        return 0;
    std::string model(text, nul);
    std::string name(nul + 1, text + size);
    name = name.c_str(); // a name on the card ends at its first NUL
    int32_t rv = upgrade_archive_rv(name.c_str(), model.c_str());
    if (rv < 0)
        return 0;
    if (rv > 999999 || model.empty())
        abort();
    // The accepted name is exactly the stamped form.
    const char *p = name.c_str() + model.size();
    unsigned a, m, f;
    char tail[8] = "";
    int n = 0;
    if (name.compare(0, model.size(), model) != 0 || name.size() != model.size() + 33 ||
        sscanf(p, "_OTA_RV%6u_M%6u_F%6u%4s%n", &a, &m, &f, tail, &n) != 4 || strcmp(tail, ".tar") != 0 ||
        (int32_t)a != rv)
        abort();
    return 0;
}
