#include "shellext.h"

#include "processes.h"
#include "toolpaths.h"
#include "trace.h"

void RegisterThumbnailHandler(const wchar_t* installRoot) {
  OwnedString systemRoot = ReadWindowsFolder(L"SYSTEMROOT");
  if (!systemRoot) {
    if (TraceEnabled()) TraceEvent(L"SYSTEMROOT is not usable: thumbnail handler not registered");
    return;
  }
  OwnedString line = ConcatStrings({L"\"", systemRoot.get(), L"\\system32\\regsvr32.exe", L"\"", L" ",
                                    L"\"", installRoot, L"\\krmx\\ThumbnailHandler.dll", L"\"", L" ",
                                    L"/s"});
  LaunchHiddenDetached(line.get());
}

void RegisterPreviewHandler(const wchar_t* installRoot) {
  OwnedString folder = ReadNetFramework4Folder();
  if (!folder) {
    if (TraceEnabled()) TraceEvent(L".NET Framework 4 InstallPath not found: preview handler not registered");
    return;
  }
  OwnedString line = ConcatStrings({L"\"", folder.get(), L"\\RegAsm.exe", L"\"", L" ", L"\"",
                                    installRoot, L"\\krmx\\KorvanePreviewHandler.dll", L"\"", L" ",
                                    L"/codebase /silent"});
  LaunchHiddenDetached(line.get());
}
