// The report names each step a program gave up, with the reason its trace
// gives. The traces are written here by the stages the programs run, in
// this process and under conditions a child of this platform never meets
// (no Windows folder, no .NET Framework 4), and read back as configure's
// and unconfigure's.
#include "assemblies.h"
#include "configure.h"
#include "fontsaddins.h"
#include "report.h"
#include "runcontext.h"
#include "shellext.h"
#include "startmenulocation.h"
#include "toolpaths.h"
#include "unconfigure.h"
#include "unregister.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The trace this process wrote, its lines put under `program`'s name as
// that program would have written them.
std::wstring TraceAs(const std::wstring& written, const std::wstring& program) {
  const std::wstring own = L" demo_tests[";
  std::string text;
  for (std::wstring line : ktr::FileLines(written)) {
    size_t at = line.find(own);
    if (at != std::wstring::npos) line.replace(at, own.size(), L" " + program + L"[");
    text += ktr::Narrow(line) + "\n";
  }
  const std::wstring traced = written + L"." + program;
  ktr::WriteBytes(traced, text);
  return traced;
}

// A run's context as the system would give it without a Windows folder,
// traced as the programs' opening traces it.
RunContext ContextWithout(const ktr::Installation& install) {
  RunContext context = ContextForInstallRoot(install.root.c_str());
  context.windowsFolder.clear();
  TraceWindowsFolder(context.windowsFolder, ERROR_FILE_NOT_FOUND);
  return context;
}

Outcome RegisterBothHandlers(const RunContext& context) {
  Steps steps;
  steps.Add(RegisterThumbnailHandler(context));
  steps.Add(RegisterPreviewHandler(context));
  return steps.Summary();
}

Outcome UnregisterBothHandlers(const RunContext& context) {
  Steps steps;
  steps.Add(UnregisterThumbnailHandler(context));
  steps.Add(UnregisterPreviewHandler(context));
  return steps.Summary();
}

using Expected = std::vector<std::pair<std::wstring, std::wstring>>;  // step, a part of its reason

void ExpectNotDone(const demo::ProgramReport& report, const Expected& expected) {
  ASSERT_EQ(report.notDone.size(), expected.size()) << ktr::Narrow(report.Verdict());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(report.notDone[i].step, expected[i].first);
    EXPECT_NE(report.notDone[i].reason.find(expected[i].second), std::wstring::npos)
        << ktr::Narrow(report.notDone[i].step) << ": " << ktr::Narrow(report.notDone[i].reason);
    EXPECT_NE(report.Verdict().find(expected[i].first + L" (" + report.notDone[i].reason + L")"), std::wstring::npos)
        << ktr::Narrow(report.Verdict());
  }
}

TEST(StepsNotDone, EachWithTheReasonTheTraceGives) {
  ktr::Installation install = ktr::LayInstallation(L"notdone");
  ktr::DeleteKeyTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4");
  const std::wstring written = install.caseFolder + L"\\written.log";
  demo::RunFacts facts;
  facts.installRoot = install.root;
  facts.skipNgen = true;
  {
    ktr::ScopedEnv trace(L"KTR_SETUP_LOG", written.c_str());
    ktr::ScopedEnv skip(L"SKIPNGEN", L"1");
    RunContext context = ContextWithout(install);
    context.startMenuLocated =
        LocateStartMenuFolder(L"Korvane|Suite", static_cast<int>(context.scope), &context.startMenu);
    RunStage(context, L"start-menu entry", MakeStartMenuEntry);
    RunStage(context, L"fonts, add-ins and configuration files", InstallFontsAndAddins);
    RunStage(context, L"core assemblies and native images", InstallCoreAssemblies);
    RunStage(context, L"shell extensions", RegisterBothHandlers);
  }
  const std::wstring configured = TraceAs(written, L"configure");
  DeleteFileW(written.c_str());
  {
    ktr::ScopedEnv trace(L"KTR_SETUP_LOG", written.c_str());
    RunContext context = ContextWithout(install);
    context.startMenuLocated = Skipped(L"relinfo.xml is there but cannot be read: it is empty");
    RunStage(context, L"start-menu entry", RemoveStartMenuEntry);
    RunStage(context, L"unregistrations", UnregisterBothHandlers);
  }
  const std::wstring unconfigured = TraceAs(written, L"unconfigure");
  ASSERT_TRUE(ktr::WaitForOwnChildren());

  demo::Observed before, after;
  before.trace = configured;
  after.trace = unconfigured;
  demo::Report report = demo::BuildReport(facts, before, {}, after);
  ExpectNotDone(report.configure, {{L"the registry values", L"the Windows folder is not known (error 2)"},
                                   {L"the shortcut", L"refused start-menu folder \"Korvane|Suite\": "},
                                   {L"the font copies", L"no Windows folder"},
                                   {L"native-image generation", L"SKIPNGEN=1"},
                                   {L"the thumbnail handler's registration", L"no Windows folder"},
                                   {L"the preview handler's registration", L".NET Framework 4 InstallPath not found"}});
  EXPECT_EQ(report.configure.noShortcut, L"none saved (" + report.configure.notDone[1].reason + L")");
  ExpectNotDone(report.unconfigure, {{L"the registry deletions", L"the Windows folder is not known (error 2)"},
                                     {L"the shortcut's removal", L"relinfo.xml is there but cannot be read: it is empty"},
                                     {L"the thumbnail handler's unregistration", L"no Windows folder"},
                                     {L"the preview handler's unregistration", L".NET Framework 4 InstallPath not found"}});
  ktr::RemoveTree(install.caseFolder);
}

}  // namespace
