// The app's hooks record, as the app set it.
#include "app_hooks.h"

static const app_hooks_t *app_hooks_record;

void app_hooks_set(const app_hooks_t *hooks) { app_hooks_record = hooks; }

const app_hooks_t *app_hooks() { return app_hooks_record; }
