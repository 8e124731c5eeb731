// The installer program: main hands over to WinMain with the installer's
// own resources in place; the exit status is the dialog's result.
#include "install/inst.h"
#include "platform/kernel.h"

namespace {
int WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int) { return inst_main(inst); }
}  // namespace

int main(int argc, char **argv) {
  pf_resources_set(install_resources());
  return pf_run_winmain(argc, argv, WinMain);
}
