#include "configure.h"

#include "adminenv.h"
#include "assemblies.h"
#include "fontsaddins.h"
#include "handles.h"
#include "paths.h"
#include "registrations.h"
#include "releaseinfo.h"
#include "shellext.h"
#include "startmenu.h"
#include "text.h"

#include <shlwapi.h>

namespace {

StartMenuResult MakeStartMenuEntryAt(const StartMenuLocation& location, const wchar_t* installRoot,
                                     const wchar_t* revision) {
  OwnedString root = CopyString(installRoot);
  PathRemoveBackslashW(root.get());
  OwnedString targetFolder = ConcatStrings({root.get(), L"\\KRMX\\"});
  OwnedString iconFile = ConcatStrings({targetFolder.get(), L"velto120.ico"});
  // The working folder stays unexpanded, percent signs and all, so that the
  // shortcut starts in the home folder of whoever uses it.
  return CreateStartMenuShortcutAt(location, targetFolder.get(), L"Korvane.exe", L"", iconFile.get(),
                                   L"%HOMEDRIVE%%HOMEPATH%", L"KRMX", L"Start KRMX", SW_SHOWNORMAL, revision);
}

Outcome StoreReleaseRootVariable(const RunContext& context) {
  OwnedString variable = ReleaseRootVariableName();
  return StoreEnvironmentValue(variable.get(), context.installRoot.c_str(), REG_SZ, static_cast<int>(context.scope));
}

Outcome RegisterShellExtensions(const RunContext& context) {
  Steps steps;
  steps.Add(RegisterThumbnailHandler(context));
  steps.Add(RegisterPreviewHandler(context));
  return steps.Summary();
}

}  // namespace

Outcome MakeStartMenuEntry(const RunContext& context) {
  if (context.startMenuLocated.outcome != Result::kDone) return context.startMenuLocated;
  return MakeStartMenuEntryAt(context.startMenu, context.installRoot.c_str(), context.shortcutRevision.c_str());
}

StartMenuResult MakeStartMenuEntry(const wchar_t* installRoot, const wchar_t* folderName) {
  StartMenuLocation location;
  StartMenuResult located = LocateStartMenuFolder(folderName, &location);
  if (located.outcome != Result::kDone) return located;
  OwnedString revision = QueryShortcutRevision();
  return MakeStartMenuEntryAt(location, installRoot, revision.get());
}

int CreateStartMenuEntry(const wchar_t* installRoot, const wchar_t* folderName) {
  MakeStartMenuEntry(installRoot, folderName);
  return 0;
}

int ConfigureMain(HINSTANCE, HINSTANCE, const wchar_t*, int) {
  // The shortcut is saved through the shell in this thread's apartment.
  ComInitialization com;
  const RunContext context = OpenRun(L"configure");
  RunStage(context, L"release root variable", StoreReleaseRootVariable);
  RunStage(context, L"start-menu entry", MakeStartMenuEntry);
  const Outcome registered = RunStage(context, L"registrations", RegisterComponents);
  RunStage(context, L"fonts, add-ins and configuration files", InstallFontsAndAddins);
  RunStage(context, L"core assemblies and native images", InstallCoreAssemblies);
  RunStage(context, L"shell extensions", RegisterShellExtensions);
  return CloseRun(context, registered.outcome == Result::kDone ? kConfigureSucceeded : kConfigureReleaseKeyFailed);
}
