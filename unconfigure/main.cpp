// unconfigure: run by the installer before the application's files are removed.
#include "unconfigure.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return UnconfigureMain(instance, nullptr, GetCommandLineW(), showCommand);
}
