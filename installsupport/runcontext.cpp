#include "runcontext.h"

#include "adminenv.h"
#include "paths.h"
#include "product.h"
#include "releaseinfo.h"
#include "toolpaths.h"
#include "trace.h"

namespace {

// The facts that follow from the install root and the system alone.
void TakeInstallation(const wchar_t* installRoot, RunContext* context) {
  context->release = kReleaseNumber;
  context->installRoot = installRoot;
  context->productFolder = context->installRoot + kProductFolder;
  OwnedString windowsFolder = SystemWindowsFolder(&context->windowsFolderError);
  if (windowsFolder) context->windowsFolder = windowsFolder.get();
}

void TakeVersionText(RunContext* context) {
  OwnedString versionText = ReadVersionText(context->productFolder.c_str());
  context->versionText = versionText.get();
}

Scope ScopeOfThisUser() { return IsUserAdmin() == kMachineScope ? Scope::kMachine : Scope::kUser; }

// "done", "skipped: <why>", "failed (error N): <n> of <m> steps failed".
std::wstring StageText(const Outcome& outcome) {
  std::wstring text;
  switch (outcome.outcome) {
    case Result::kFailed:
      text = outcome.error != ERROR_SUCCESS ? L"failed (error " + std::to_wstring(outcome.error) + L")" : L"failed";
      break;
    case Result::kRefused: text = L"refused"; break;
    case Result::kSkipped: text = L"skipped"; break;
    default: text = L"done"; break;
  }
  return outcome.detail.empty() ? text : text + L": " + outcome.detail;
}

}  // namespace

RunContext OpenRun(const wchar_t* program) {
  RunContext context;
  context.program = program;
  TraceProgramStart(program, kReleaseNumber);

  // The release information lies below the install root.
  OwnedString installRoot = QueryInstallRoot();
  TraceStage(L"start-menu folder name");
  // A relinfo.xml that is there but unreadable names no folder, not the
  // Programs folder itself: the start-menu step is left out.
  OwnedString relinfoUnreadable;
  OwnedString folderName = QueryStartMenuFolderName(installRoot.get(), &relinfoUnreadable);
  context.startMenuFolderName = folderName.get();
  // Cut as names are, as the version text is: a name of megabytes makes
  // no line of megabytes.
  if (TraceEnabled()) TraceEvent(L"start-menu folder name: " + QuotedForTrace(folderName.get()));

  TraceStage(L"install root");
  TraceValue(L"install root", installRoot.get());
  TakeInstallation(installRoot.get(), &context);

  TraceStage(L"scope");
  context.scope = ScopeOfThisUser();
  TraceValue(L"scope", context.scope == Scope::kMachine ? L"machine" : L"user");
  // The tools come from the system's own Windows folder; the trace says
  // which, and when the environment names another.
  TraceWindowsFolder(context.windowsFolder, context.windowsFolderError);
  TakeVersionText(&context);
  if (TraceEnabled()) TraceEvent(L"version text: " + QuotedForTrace(context.versionText.c_str()));

  if (relinfoUnreadable) {
    context.startMenuLocated = {Result::kSkipped};
    context.startMenuLocated.detail = relinfoUnreadable.get();
  } else {
    OwnedString revision = QueryShortcutRevision(installRoot.get());
    context.shortcutRevision = revision.get();
    context.startMenuLocated = LocateStartMenuFolder(folderName.get(), static_cast<int>(context.scope),
                                                     &context.startMenu);
  }
  return context;
}

RunContext ContextForInstallRoot(const wchar_t* installRoot) {
  RunContext context;
  TakeInstallation(installRoot, &context);
  TakeVersionText(&context);
  context.scope = ScopeOfThisUser();
  context.startMenuLocated = {Result::kSkipped};
  return context;
}

RegistryFacts FactsOf(const RunContext& context, const ApiVersion* api) {
  RegistryFacts facts;
  facts.productFolder = context.productFolder;
  facts.versionText = context.versionText;
  facts.api = api;
  return facts;
}

Outcome RunStage(const RunContext& context, const wchar_t* name, Stage stage) {
  TraceStage(name);
  Outcome outcome = stage(context);
  if (TraceEnabled()) TraceEvent(name + (L" " + StageText(outcome)));
  return outcome;
}

int CloseRun(const RunContext& context, int exitCode) {
  if (TraceEnabled()) TraceEvent(std::wstring(context.program) + L" exit code " + std::to_wstring(exitCode));
  return exitCode;
}
