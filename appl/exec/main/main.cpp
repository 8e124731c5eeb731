// The editor program: main hands over to WinMain with the program's
// compiled resources in place.
#include "appl/exec/main/app_main.h"
#include "platform/kernel.h"
#include "resources/zav_resources.h"

int main(int argc, char **argv) {
  pf_resources_set(zav_app_resources());
  return pf_run_winmain(argc, argv, WinMain);
}
