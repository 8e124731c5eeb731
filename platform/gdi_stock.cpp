// Stock objects: GDI ids 1 to 17, fixed from the start.
#include "platform/gdi.h"

HGDIOBJ GetStockObject(int object) {
  if (object < 0 || object >= PF_STOCK_OBJECT_COUNT || object == 9) return 0;
  return HGDIOBJ(object + 1);
}
