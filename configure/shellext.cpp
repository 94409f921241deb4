#include "shellext.h"

#include "product.h"

Outcome RegisterThumbnailHandler(const RunContext& context) {
  return StartThumbnailHandler(context.windowsFolder, context.installRoot, L"/s", L"thumbnail handler registration");
}

void RegisterThumbnailHandler(const wchar_t* installRoot) {
  RegisterThumbnailHandler(ContextForInstallRoot(installRoot));
}

Outcome RegisterPreviewHandler(const RunContext& context) {
  return StartPreviewHandler(context.installRoot, L"/codebase /silent", L"preview handler registration");
}

void RegisterPreviewHandler(const wchar_t* installRoot) { RegisterPreviewHandler(ContextForInstallRoot(installRoot)); }
