// The run's facts, found once, and the runner that traces what each stage
// came to and goes on past every failure.
#include "runcontext.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(RunContext, TheFactsOfAnInstallation) {
  std::wstring root = ktr::ScratchFolder(L"runcontext") + L"\\Korvane Suite";
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW((root + L"\\krmx").c_str(), nullptr);
  ktr::WriteBytes(root + L"\\krmx\\version.txt", "4321\r\n");
  RunContext context = ContextForInstallRoot(root.c_str());
  EXPECT_EQ(context.installRoot, root);
  EXPECT_EQ(context.productFolder, root + L"\\krmx");
  EXPECT_EQ(context.versionText, L"4321");
  EXPECT_EQ(context.windowsFolder, ktr::WindowsFolder());
  EXPECT_EQ(context.scope, Scope::kMachine);  // the tests run as an administrator
  EXPECT_STREQ(context.release, L"182");
  EXPECT_EQ(context.startMenuLocated.outcome, Result::kSkipped) << "no start-menu location without a run";
  ktr::RemoveTree(L"C:\\KtrTest\\runcontext");
}

Outcome TwoOfThreeFail(const RunContext&) {
  Steps steps;
  steps.Add({});
  steps.Add({Result::kFailed, ERROR_FILE_NOT_FOUND});
  steps.Add(Skipped(L"not asked"));
  steps.Add({Result::kRefused});
  return steps.Summary();
}
Outcome NothingToDo(const RunContext&) { return Skipped(L"nothing named"); }
Outcome AllDone(const RunContext&) {
  Steps steps;
  steps.Add({Result::kExists});
  steps.Add({Result::kAbsent});
  return steps.Summary();
}

TEST(RunStage, TracesWhatEachStageCameToAndGoesOn) {
  std::wstring folder = ktr::ScratchFolder(L"runstage");
  {
    ktr::ScopedEnv log(L"KTR_SETUP_LOG", (folder + L"\\trace.log").c_str());
    RunContext context;
    context.program = L"configure";
    EXPECT_EQ(RunStage(context, L"first", TwoOfThreeFail).outcome, Result::kFailed);
    EXPECT_EQ(RunStage(context, L"second", NothingToDo).outcome, Result::kSkipped);
    EXPECT_EQ(RunStage(context, L"third", AllDone).outcome, Result::kDone);
    EXPECT_EQ(CloseRun(context, 1), 1);
  }
  EXPECT_EQ(ktr::TraceEvents(folder + L"\\trace.log"),
            (std::vector<std::wstring>{L"stage first", L"first failed (error 2): 2 of 4 steps failed, 1 skipped",
                                       L"stage second", L"second skipped: nothing named", L"stage third",
                                       L"third done", L"configure exit code 1"}));
  ktr::RemoveTree(folder);
}

}  // namespace
