/*
 * Looks up the folder each registration tool lies in before composing its command line; without
 * that folder nothing is started and, with tracing on, a trace line says so. The result of a start
 * is not passed back.
 */
#include "shellext.h"

#include "product.h"
#include "toolpaths.h"
#include "trace.h"

void RegisterThumbnailHandler(const wchar_t* installRoot) {
  OwnedString systemRoot = SystemWindowsFolder();
  if (!systemRoot) {
    if (TraceEnabled()) TraceEvent(L"no Windows folder: thumbnail handler not registered");
    return;
  }
  LaunchHiddenDetachedAndFree(ComposeThumbnailHandlerLine(systemRoot.get(), installRoot, L"/s"));
}

void RegisterPreviewHandler(const wchar_t* installRoot) {
  std::wstring whyNot;
  OwnedString folder = ReadNetFramework4Folder(&whyNot);
  if (!folder) {
    if (TraceEnabled()) TraceEvent(L".NET Framework 4 InstallPath " + whyNot + L": preview handler not registered");
    return;
  }
  LaunchHiddenDetachedAndFree(ComposePreviewHandlerLine(folder.get(), installRoot, L"/codebase /silent"));
}
