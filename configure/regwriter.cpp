#include "regwriter.h"

#include "product.h"
#include "registrytool.h"

#include <utility>

// One write, as reg.exe receives it:
//   "<Windows folder>\system32\reg.exe" ADD "<key>" /t <type> /f /v <name> /d <data> /reg:64
// with /ve in place of "/v <name>" for the default value. The tool, the
// quoted key and the view come from the line both programs share; the type,
// the value name and the data are inserted as the callers compose them: a
// name with blanks and string data carry their own quotes.
OwnedString ComposeRegAddLine(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                              const wchar_t* data) {
  return ComposeRegistryToolLine(L"ADD", key,
                                 {L" /t ", type, L" /f /v", valueName != nullptr ? L" " : L"e", valueName, L" /d ", data});
}

bool RegAddValue(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                 const wchar_t* data) {
  OwnedString line = ComposeRegAddLine(key, type, valueName, data);
  if (!line) return false;
  return LaunchHiddenDetachedAndFree(std::move(line)) != -1;
}

bool RegAddJoined(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                  const wchar_t* piece1, const wchar_t* piece2, const wchar_t* piece3) {
  OwnedString data = ConcatStrings({piece1, piece2, piece3});
  return RegAddValue(key, type, valueName, data.get());
}
