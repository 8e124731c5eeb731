// Application run (placeholder: returns at once until the application is built).
#include "model/app_run.h"

void app_run() {}
