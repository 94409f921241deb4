// One run of either program: the facts every stage of it works from, found
// once as the run opens, and the runner of its stages. Both drivers open
// their run with OpenRun, run each stage through RunStage, and close it
// with CloseRun.
#pragma once

#include "outcome.h"
#include "registryvalues.h"
#include "startmenulocation.h"

#include <string>

// The scope of a run: the machine's environment store and the all-users
// start menu for an administrator, the user's otherwise (IsUserAdmin).
enum class Scope { kUser = 0, kMachine = 1 };

struct RunContext {
  const wchar_t* program = L"";  // "configure" or "unconfigure"
  const wchar_t* release = L"";  // the release number, 182
  std::wstring installRoot;      // from the executable's own path
  std::wstring productFolder;    // installRoot + \krmx
  std::wstring versionText;      // the first line of the product folder's version.txt, or 0000
  // The system's own Windows folder, which reg.exe, regsvr32.exe and the
  // fonts folder come from; empty when the system reports none, with its
  // error: then nothing is started or copied from it.
  std::wstring windowsFolder;
  DWORD windowsFolderError = ERROR_SUCCESS;
  Scope scope = Scope::kUser;
  // The start-menu folder named by the release information, located at
  // that scope: usable when startMenuLocated is kDone; else why there is
  // no start-menu step (refused and traced, no Programs folder, or a
  // relinfo.xml that cannot be read, its reason in the detail); and the
  // shortcut revision it names.
  std::wstring startMenuFolderName;
  std::wstring shortcutRevision;
  StartMenuLocation startMenu;
  StartMenuResult startMenuLocated;
};

// The run of `program` as it opens, its install root found once, traced in
// this order: the program and its release; "stage start-menu folder name"
// and the name; "stage install root" and the root; "stage scope" and the
// scope; the Windows folder (and a WinDir or SystemRoot of the environment
// that names another, not used, or that the system reports none); the
// version text; a refused start-menu folder name.
RunContext OpenRun(const wchar_t* program);

// The same facts for an installation given by its install root, untraced
// and without a start-menu location: what the routines that take an
// install root (the design's signatures) work from.
RunContext ContextForInstallRoot(const wchar_t* installRoot);

// The facts the registry table's rows take from the run (and the API
// version of a per-version row).
RegistryFacts FactsOf(const RunContext& context, const ApiVersion* api = nullptr);

// Runs one stage: traces "stage <name>", runs it, and traces what it came
// to, "<name> done", "<name> skipped: <why>" or "<name> failed (error N):
// <n> of <m> steps failed". Every stage runs whatever the ones before it
// came to; the outcome is returned for a driver whose exit code depends on
// it.
using Stage = Outcome (*)(const RunContext& context);
Outcome RunStage(const RunContext& context, const wchar_t* name, Stage stage);

// Traces "<program> exit code <N>" and returns the code.
int CloseRun(const RunContext& context, int exitCode);
