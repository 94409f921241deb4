#include "unconfigure.h"

#include "adminenv.h"
#include "handles.h"
#include "paths.h"
#include "releaseinfo.h"
#include "startmenu.h"
#include "text.h"
#include "toolpaths.h"
#include "trace.h"
#include "unregister.h"

#include <shellapi.h>

#include <cwchar>
#include <string>
#include <vector>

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

std::vector<StartMenuResult> DeleteStartMenuEntry(const StartMenuLocation& location) {
  // With an empty revision this also deletes "KRMX .lnk", the name
  // configure gives the shortcut then.
  OwnedString revision = QueryShortcutRevision();
  return DeleteShortcutOfReadRevision(location, L"KRMX", revision.get());
}

int RemoveStartMenuEntry(const wchar_t* folderName) {
  StartMenuLocation location;
  if (LocateStartMenuFolder(folderName, &location).outcome == StartMenuOutcome::kDone) DeleteStartMenuEntry(location);
  return 0;
}

int UnconfigureMain(HINSTANCE, HINSTANCE, const wchar_t*, int) {
  // The start-menu folder is listed through the shell in this thread's
  // apartment.
  ComInitialization com;
  TraceProgramStart(L"unconfigure", kReleaseNumber);

  TraceStage(L"start-menu folder name");
  // A relinfo.xml that is there but unreadable names no folder, not the
  // Programs folder itself: the start-menu step is left out.
  OwnedString relinfoUnreadable;
  OwnedString folderName = QueryStartMenuFolderName(&relinfoUnreadable);
  TraceValue(L"start-menu folder name", folderName.get(), true);

  TraceStage(L"command line");
  int installFlag = 0;
  ScanForInstallSwitch(&installFlag, GetCommandLineW());
  TraceValue(L"install switch", installFlag ? L"given" : L"not given");

  TraceStage(L"install root");
  OwnedString installRoot = QueryInstallRoot();
  TraceValue(L"install root", installRoot.get());

  TraceStage(L"scope");
  int scope = IsUserAdmin();
  TraceValue(L"scope", scope == kMachineScope ? L"machine" : L"user");
  // The tools come from the system's own Windows folder; the trace says
  // which, and when the environment names another.
  TraceWindowsFolder();

  OwnedString variable = ReleaseRootVariableName();
  if (installFlag == 1) {
    TraceStage(L"release root variable");
    DeleteEnvironmentValue(variable.get(), scope);
  }

  TraceStage(L"start-menu entry");
  if (relinfoUnreadable) {
    TraceValue(L"start-menu entry skipped", relinfoUnreadable.get());
  } else {
    // One location for the shortcut and its folder: the folder waits for
    // the shortcut's deletion when another process still holds it.
    StartMenuLocation location;
    if (LocateStartMenuFolder(folderName.get(), &location).outcome == StartMenuOutcome::kDone) {
      std::vector<StartMenuResult> deletions = DeleteStartMenuEntry(location);
      RemoveFolderAt(location, deletions);
    }
  }

  TraceStage(L"unregistrations");
  UnregisterAll(installRoot.get());

  if (TraceEnabled()) TraceEvent(L"unconfigure exit code 0");
  return 0;
}
