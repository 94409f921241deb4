// configure: run by the installer once the application's files are in place.
#include "configure.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  return ConfigureMain(instance, nullptr, GetCommandLineW(), showCommand);
}
