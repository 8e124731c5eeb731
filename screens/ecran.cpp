// The open screen instances. The screen engine is not built yet: no
// screen can be open, so the table is absent.
#include "screens/ecran.h"

mm_handle ecran_open_instances() { return 0; }
