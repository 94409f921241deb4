#include "folderchain.h"
#include "paths.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StripLastComponent, CutsAfterTheLastBackslash) {
  const struct {
    const wchar_t* path;
    const wchar_t* result;
    bool cut;
  } cases[] = {
      {L"D:\\a\\b\\file.txt", L"D:\\a\\b\\", true},
      {L"D:\\a\\b\\", L"D:\\a\\", true},
      {L"D:\\", L"D:\\", true},
      {L"name", L"name", false},
      {L"name\\", L"name", false},
  };
  for (const auto& c : cases) {
    std::wstring path = c.path;
    EXPECT_EQ(StripLastComponent(&path[0]), c.cut) << ktr::Narrow(c.path);
    EXPECT_STREQ(path.c_str(), c.result) << ktr::Narrow(c.path);
  }
}

// The probe reports what the library computes from wherever it is placed.
std::vector<std::wstring> Probe(const std::wstring& folder) {
  std::wstring exe = folder + L"\\rootprobe.exe";
  EXPECT_TRUE(CopyFileW(ktr::SampleTool(L"rootprobe.exe").c_str(), exe.c_str(), FALSE)) << ktr::Narrow(exe);
  ktr::RunResult run = ktr::RunTree(L"\"" + exe + L"\"");
  EXPECT_TRUE(run.treeEnded);
  std::wstring text = ktr::Widen(ktr::ReadBytes(exe + L".txt"));
  std::vector<std::wstring> lines;
  for (size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.resize(6);
  return lines;
}

void MakeChain(const std::wstring& path) { CreateFolderChain(path.c_str()); }

TEST(GetInstallRoot, RemovesTheFileAndFourFolders) {
  MakeChain(L"Q:\\Apps\\Vendor\\Product\\Tools\\Setup");
  std::vector<std::wstring> report = Probe(L"Q:\\Apps\\Vendor\\Product\\Tools\\Setup");
  EXPECT_EQ(report[0], L"Q:\\Apps");
  EXPECT_EQ(report[1], L"Q:\\Apps\\Vendor\\Product\\Tools\\Setup\\rootprobe.exe");
  // The size query asks for the full path's length plus one; the fill returns 0.
  EXPECT_EQ(report[5], std::to_wstring(report[1].size() + 1) + L" 0");
  ktr::RemoveTree(L"Q:\\Apps");
}

TEST(GetInstallRoot, FewerThanSixLevelsGivesTheDriveRoot) {
  MakeChain(L"Q:\\Setup");
  EXPECT_EQ(Probe(L"Q:\\Setup")[0], L"Q:\\");
  ktr::RemoveTree(L"Q:\\Setup");
}

// A module path longer than 520 characters cannot be started through
// CreateProcessW here; tests/installsupport/long_path_test.sh starts the
// probe through the Wine loader instead.

TEST(Folders, ChainCreatesEveryLevelAndIsHarmlessTwice) {
  std::wstring top = ktr::ScratchFolder(L"chain");
  std::wstring deep = top + L"\\one\\two\\three\\four";
  EXPECT_EQ(CreateFolderChain(deep.c_str()), 0);
  EXPECT_TRUE(PathExists(deep.c_str()));
  std::wstring trace = top + L"\\trace.log";
  {
    ktr::ScopedEnv log(L"KTR_SETUP_LOG", trace.c_str());
    EXPECT_EQ(CreateFolderChain(deep.c_str()), 0);
  }
  EXPECT_TRUE(PathExists(deep.c_str()));
  std::vector<std::wstring> events = ktr::TraceEvents(trace);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), L"folder create " + deep + L": exists") << "a folder already there is no failure";
  EXPECT_NE(CreateFolderIfMissing(deep.c_str()), 0);
  EXPECT_NE(CreateFolderIfMissing((top + L"\\five").c_str()), 0);
  EXPECT_EQ(CreateFolderIfMissing((top + L"\\missing\\six").c_str()), 0);
  EXPECT_FALSE(PathExists((top + L"\\missing").c_str()));
  ktr::RemoveTree(top);
}

}  // namespace
