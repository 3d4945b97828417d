// The page-host record, as the app set it.
#include "page_host.h"

static const page_host_t *page_host_record;

void page_host_set(const page_host_t *host) { page_host_record = host; }

const page_host_t *page_host() { return page_host_record; }
