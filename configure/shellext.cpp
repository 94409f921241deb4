#include "shellext.h"

#include "product.h"
#include "toolpaths.h"
#include "trace.h"

void RegisterThumbnailHandler(const wchar_t* installRoot) {
  OwnedString systemRoot = ReadWindowsFolder(L"SYSTEMROOT");
  if (!systemRoot) {
    if (TraceEnabled()) TraceEvent(L"SYSTEMROOT is not usable: thumbnail handler not registered");
    return;
  }
  LaunchHiddenDetachedAndFree(ComposeThumbnailHandlerLine(systemRoot.get(), installRoot, L"/s"));
}

void RegisterPreviewHandler(const wchar_t* installRoot) {
  OwnedString folder = ReadNetFramework4Folder();
  if (!folder) {
    if (TraceEnabled()) TraceEvent(L".NET Framework 4 InstallPath not found: preview handler not registered");
    return;
  }
  LaunchHiddenDetachedAndFree(ComposePreviewHandlerLine(folder.get(), installRoot, L"/codebase /silent"));
}
