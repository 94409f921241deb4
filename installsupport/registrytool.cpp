/*
 * Composes a reg.exe command line for one key, looking up the Windows folder first so that nothing
 * is built without it.
 */
#include "registrytool.h"

#include "processes.h"
#include "toolpaths.h"

#include <string>

OwnedString ComposeRegistryToolLine(const wchar_t* verb, const wchar_t* key,
                                    std::initializer_list<const wchar_t*> rest) {
  OwnedString windows = SystemWindowsFolder();
  if (!windows) return nullptr;
  std::wstring line = std::wstring(L"\"") + windows.get() + L"\\system32\\reg.exe\" " + verb + L" \"" +
                      EscapeQuotedArgument(key) + L"\"";
  for (const wchar_t* piece : rest) {
    if (piece != nullptr) line += piece;
  }
  // The leading blank separates the switch from whatever piece came before.
  line += L" /reg:64";
  return CopyString(line.c_str());
}
