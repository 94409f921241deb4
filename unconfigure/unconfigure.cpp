#include "unconfigure.h"

#include "adminenv.h"
#include "folderremoval.h"
#include "handles.h"
#include "paths.h"
#include "releaseinfo.h"
#include "startmenu.h"
#include "text.h"
#include "trace.h"
#include "unregister.h"

#include <shellapi.h>

#include <cwchar>

namespace {

Outcome RemoveReleaseRootVariable(const RunContext& context) {
  OwnedString variable = ReleaseRootVariableName();
  return RemoveEnvironmentValue(variable.get(), static_cast<int>(context.scope));
}

}  // namespace

void ScanForInstallSwitch(int* installFlag, const wchar_t* commandLine) {
  int count = 0;
  LocalPtr<wchar_t*> arguments(CommandLineToArgvW(commandLine, &count));
  if (!arguments) return;
  for (int i = 0; i < count; ++i) {
    OwnedString copy = CopyString(arguments.get()[i]);
    OwnedString upper = AllocateString(std::wcslen(copy.get()) + 1);
    AsciiUpperCopy(copy.get(), upper.get());
    if (std::wcscmp(upper.get(), L"-INSTALL") == 0) *installFlag = 1;
  }
}

std::vector<StartMenuResult> DeleteStartMenuEntry(const StartMenuLocation& location, const wchar_t* revision) {
  // With an empty revision this also deletes "KRMX .lnk", the name
  // configure gives the shortcut then.
  return DeleteShortcutOfReadRevision(location, L"KRMX", revision);
}

std::vector<StartMenuResult> DeleteStartMenuEntry(const StartMenuLocation& location) {
  OwnedString revision = QueryShortcutRevision();
  return DeleteStartMenuEntry(location, revision.get());
}

Outcome RemoveStartMenuEntry(const RunContext& context) {
  if (context.startMenuLocated.outcome != Result::kDone) return context.startMenuLocated;
  // One location for the shortcut and its folder: the folder waits for the
  // shortcut's deletion when another process still holds it.
  Steps steps;
  std::vector<StartMenuResult> deletions = DeleteStartMenuEntry(context.startMenu, context.shortcutRevision.c_str());
  for (const StartMenuResult& deletion : deletions) steps.Add(deletion);
  steps.Add(RemoveFolderAt(context.startMenu, deletions));
  return steps.Summary();
}

int RemoveStartMenuEntry(const wchar_t* folderName) {
  StartMenuLocation location;
  if (LocateStartMenuFolder(folderName, &location).outcome == Result::kDone) DeleteStartMenuEntry(location);
  return 0;
}

int UnconfigureMain(HINSTANCE, HINSTANCE, const wchar_t*, int) {
  // The start-menu folder is listed through the shell in this thread's
  // apartment.
  ComInitialization com;
  const RunContext context = OpenRun(L"unconfigure");

  TraceStage(L"command line");
  int installFlag = 0;
  ScanForInstallSwitch(&installFlag, GetCommandLineW());
  TraceValue(L"install switch", installFlag ? L"given" : L"not given");

  if (installFlag == 1) RunStage(context, L"release root variable", RemoveReleaseRootVariable);
  RunStage(context, L"start-menu entry", RemoveStartMenuEntry);
  RunStage(context, L"unregistrations", UnregisterAll);
  return CloseRun(context, 0);
}
