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
#include "toolpaths.h"
#include "trace.h"

#include <shlwapi.h>

#include <string>

StartMenuResult MakeStartMenuEntry(const wchar_t* installRoot, const wchar_t* folderName) {
  StartMenuLocation location;
  StartMenuResult located = LocateStartMenuFolder(folderName, &location);
  if (located.outcome != StartMenuOutcome::kDone) return located;

  OwnedString root = CopyString(installRoot);
  PathRemoveBackslashW(root.get());
  OwnedString targetFolder = ConcatStrings({root.get(), L"\\KRMX\\"});
  OwnedString iconFile = ConcatStrings({targetFolder.get(), L"velto120.ico"});
  OwnedString revision = QueryShortcutRevision();
  // The working folder stays unexpanded, percent signs and all, so that the
  // shortcut starts in the home folder of whoever uses it.
  return CreateStartMenuShortcutAt(location, targetFolder.get(), L"Korvane.exe", L"", iconFile.get(),
                                   L"%HOMEDRIVE%%HOMEPATH%", L"KRMX", L"Start KRMX", SW_SHOWNORMAL, revision.get());
}

int CreateStartMenuEntry(const wchar_t* installRoot, const wchar_t* folderName) {
  MakeStartMenuEntry(installRoot, folderName);
  return 0;
}

int ConfigureMain(HINSTANCE, HINSTANCE, const wchar_t*, int) {
  // The shortcut is saved through the shell in this thread's apartment.
  ComInitialization com;
  TraceProgramStart(L"configure", kReleaseNumber);
  int exitCode = kConfigureSucceeded;

  TraceStage(L"start-menu folder name");
  // A relinfo.xml that is there but unreadable names no folder, not the
  // Programs folder itself: the start-menu step is left out.
  OwnedString relinfoUnreadable;
  OwnedString folderName = QueryStartMenuFolderName(&relinfoUnreadable);
  TraceValue(L"start-menu folder name", folderName.get(), true);

  TraceStage(L"install root");
  OwnedString installRoot = QueryInstallRoot();
  TraceValue(L"install root", installRoot.get());

  TraceStage(L"scope");
  int scope = IsUserAdmin();
  TraceValue(L"scope", scope == kMachineScope ? L"machine" : L"user");
  // The tools come from the system's own Windows folder; the trace says
  // which, and when the environment names another.
  TraceWindowsFolder();

  TraceStage(L"release root variable");
  OwnedString variable = ReleaseRootVariableName();
  SetEnvironmentValue(variable.get(), installRoot.get(), REG_SZ, scope);

  TraceStage(L"start-menu entry");
  if (relinfoUnreadable) {
    TraceValue(L"start-menu entry skipped", relinfoUnreadable.get());
  } else {
    MakeStartMenuEntry(installRoot.get(), folderName.get());
  }

  TraceStage(L"registrations");
  if (!RegisterComponents(installRoot.get())) exitCode = kConfigureReleaseKeyFailed;

  TraceStage(L"fonts, add-ins and configuration files");
  InstallFontsAndAddins(installRoot.get());

  TraceStage(L"core assemblies and native images");
  InstallCoreAssemblies(installRoot.get());

  TraceStage(L"shell extensions");
  RegisterThumbnailHandler(installRoot.get());
  RegisterPreviewHandler(installRoot.get());

  if (TraceEnabled()) TraceEvent(L"configure exit code " + std::to_wstring(exitCode));
  return exitCode;
}
