#include "shortcuts.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class StartMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    programs_ = ktr::CommonProgramsFolder();
    ktr::RemoveTree(programs_ + L"\\KtrUnit Tools");
  }
  void TearDown() override { ktr::RemoveTree(programs_ + L"\\KtrUnit Tools"); }
  void Create(const wchar_t* folder, const wchar_t* revision) {
    CreateStartMenuShortcut(L"C:\\Apps\\KRMX\\", L"App.exe", L"-x", L"C:\\Apps\\KRMX\\app.ico",
                            L"%HOMEDRIVE%%HOMEPATH%", folder, L"App", L"Start App", SW_SHOWMAXIMIZED, revision);
  }
  std::wstring programs_;
};

TEST_F(StartMenu, CreationAndDeletionNameTheSameFileForARevision) {
  Create(L"\\KtrUnit Tools", L"18.1");
  std::wstring path = programs_ + L"\\KtrUnit Tools\\App 18.1.lnk";
  ASSERT_TRUE(ktr::Exists(path));
  ktr::ShortcutInfo link = ktr::ReadShortcut(path);
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.target, L"C:\\Apps\\KRMX\\App.exe");
  EXPECT_EQ(link.arguments, L"-x");
  EXPECT_EQ(link.workingDirectory, L"%HOMEDRIVE%%HOMEPATH%");
  EXPECT_EQ(link.description, L"Start App");
  EXPECT_EQ(link.iconFile, L"C:\\Apps\\KRMX\\app.ico");
  EXPECT_EQ(link.iconIndex, 0);
  EXPECT_EQ(link.showCommand, static_cast<DWORD>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(DeleteStartMenuShortcut(L"\\KtrUnit Tools", L"App", L"18.1"), 0);
  EXPECT_FALSE(ktr::Exists(path));
  EXPECT_EQ(DeleteStartMenuShortcut(L"\\KtrUnit Tools", L"App", L"18.1"), 0) << "a missing shortcut is no error";
}

TEST_F(StartMenu, EmptyRevisionKeepsTheBlankWhenCreatingOnly) {
  Create(L"\\KtrUnit Tools\\Nested\\Deeper", L"");
  EXPECT_TRUE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\Nested\\Deeper\\App .lnk")) << "the folder chain is created";
  DeleteShortcutNoRevision(L"\\KtrUnit Tools\\Nested\\Deeper", L"App");
  EXPECT_TRUE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\Nested\\Deeper\\App .lnk")) << "deletion looks for App.lnk";
  ktr::WriteBytes(programs_ + L"\\KtrUnit Tools\\Nested\\Deeper\\App.lnk", "x");
  DeleteShortcutNoRevision(L"\\KtrUnit Tools\\Nested\\Deeper", L"App");
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\Nested\\Deeper\\App.lnk"));
}

TEST_F(StartMenu, FixedRevisionVariants) {
  CreateShortcutFixedRevision(L"C:\\Apps\\", L"App.exe", L"", L"", L"", L"\\KtrUnit Tools", L"App", L"", 1);
  EXPECT_TRUE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\App 18.1.lnk"));
  DeleteShortcutFixedRevision(L"\\KtrUnit Tools", L"App");
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\App 18.1.lnk"));
}

TEST_F(StartMenu, NamesThatWouldLeaveTheProgramsFolderAreRefused) {
  const struct {
    const wchar_t* name;
    bool safe;
  } folders[] = {
      {L"Vendor\\Product", true}, {L"Tools", true},          {L"", true},
      {L"..", false},             {L"a\\..\\..\\b", false},  {L"\\Absolute", false},
      {L"C:\\Windows", false},    {L"C:", false},            {L"a/b", false},
      {L"a|b", false},            {L"what?", false},         {L"tab\there", false},
      {L"..dots", true},          {L"a\\..", false},
      // Components that Windows would trim or that alias another folder.
      {L".", false},              {L"a\\.\\b", false},   {L"Vendor\\.", false},
      {L"Vendor.", false},        {L"Vendor \\Product", false}, {L"a\\b...", false},
      {L".hidden", true},         {L"Vendor\\\\Product", false}, {L"Vendor\\", false},
      // The Startup folder, in any letter case; a folder below another
      // folder of that name is not it.
      {L"StartUp", false},        {L"startup\\Korvane", false}, {L"Korvane\\Startup", true},
      {L"StartUpX", true},
  };
  for (const auto& f : folders) EXPECT_EQ(IsSafeStartMenuFolderName(f.name), f.safe) << ktr::Narrow(f.name);
  EXPECT_TRUE(IsSafeShortcutRevision(L"18.2"));
  EXPECT_TRUE(IsSafeShortcutRevision(L""));
  EXPECT_FALSE(IsSafeShortcutRevision(L"..\\..\\x"));
  EXPECT_FALSE(IsSafeShortcutRevision(L"a:b"));
  EXPECT_TRUE(IsSafeStartMenuFolderName(std::wstring(32767, L'n').c_str()));
  EXPECT_FALSE(IsSafeStartMenuFolderName(std::wstring(32768, L'n').c_str())) << "longer than a path can hold";

  std::wstring outside = ktr::ScratchFolder(L"outside");
  Create(L"\\..\\..\\..\\..\\..\\..\\..\\KtrTest\\outside", L"18.1");
  Create(L"\\KtrUnit Tools", L"..\\..\\..\\KtrEscape");
  EXPECT_TRUE(ktr::ListFiles(outside).empty());
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools"));
  ktr::RemoveTree(outside);
}

TEST_F(StartMenu, RemoveFolderIfEmptyFollowsWhatTheShellLists) {
  std::wstring base = programs_ + L"\\KtrUnit Tools";
  CreateDirectoryW(base.c_str(), nullptr);

  std::wstring empty = base + L"\\Empty";
  CreateDirectoryW(empty.c_str(), nullptr);
  std::wstring trace = ktr::ScratchFolder(L"removetrace") + L"\\trace.log";
  {
    ktr::ScopedEnv log(L"KTR_SETUP_LOG", trace.c_str());
    EXPECT_EQ(RemoveFolderIfEmpty(empty.c_str()), 0);
  }
  EXPECT_FALSE(ktr::Exists(empty));
  EXPECT_EQ(ktr::TraceEvents(trace), std::vector<std::wstring>{L"folder remove " + empty + L": ok"})
      << "whatever way the shell reports an empty folder, the removal is traced";
  ktr::RemoveTree(ktr::ScratchFolder(L"removetrace"));

  std::wstring subfolders = base + L"\\OnlySubfolders";
  CreateFolderChain((subfolders + L"\\Inner").c_str());
  EXPECT_EQ(RemoveFolderIfEmpty(subfolders.c_str()), 0);
  EXPECT_TRUE(ktr::Exists(subfolders)) << "_wrmdir fails on a folder that is not empty";

  std::wstring hidden = base + L"\\OnlyHidden";
  CreateDirectoryW(hidden.c_str(), nullptr);
  ktr::WriteBytes(hidden + L"\\desktop.ini", "x");
  SetFileAttributesW((hidden + L"\\desktop.ini").c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(RemoveFolderIfEmpty(hidden.c_str()), 0);
  EXPECT_TRUE(ktr::Exists(hidden + L"\\desktop.ini"));

  Create(L"\\KtrUnit Tools\\WithShortcut", L"18.1");
  EXPECT_EQ(RemoveFolderIfEmpty((base + L"\\WithShortcut").c_str()), 80);
  EXPECT_TRUE(ktr::Exists(base + L"\\WithShortcut\\App 18.1.lnk"));

  EXPECT_EQ(RemoveFolderIfEmpty((base + L"\\Missing").c_str()), static_cast<int>(E_FAIL));
}

TEST_F(StartMenu, ProgramsFolderRemovalNeverTakesTheProgramsFolderItself) {
  CreateFolderChain((programs_ + L"\\KtrUnit Tools\\Gone").c_str());
  EXPECT_EQ(RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Gone"), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools")) << "the emptied parent of the chain goes too";
  CreateFolderChain((programs_ + L"\\KtrUnit Tools").c_str());
  EXPECT_EQ(RemoveProgramsPathIfEmpty(L"\\KtrUnit Tools"), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools"));
  for (const wchar_t* name : {L"", L"..", L".", L"StartUp", L"Startup\\..\\.."}) {
    EXPECT_EQ(RemoveProgramsFolderIfEmpty(name), 0);
  }
  EXPECT_EQ(RemoveProgramsPathIfEmpty(L"\\"), 0);
  EXPECT_EQ(RemoveProgramsPathIfEmpty(L"\\."), 0);
  EXPECT_TRUE(ktr::Exists(programs_));
  EXPECT_TRUE(ktr::Exists(programs_ + L"\\StartUp")) << "the Startup folder is never removed";
}

// configure creates the whole chain of a nested name; its removal takes each
// parent that is left empty and stops at the first that holds anything.
TEST_F(StartMenu, NestedFolderRemovalTakesEmptiedParentsOnly) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const struct {
    const char* what;
    const wchar_t* otherEntry;  // made below top before the removal; null: none
    bool isFolder;
    bool topStays;
  } cases[] = {
      {"nothing else", nullptr, false, false},
      {"another shortcut in the parent", L"\\Other.lnk", false, true},
      {"a hidden file in the parent", L"\\desktop.ini", false, true},
      {"another folder in the parent", L"\\Other Product", true, true},
  };
  for (const auto& c : cases) {
    Create(L"\\KtrUnit Tools\\Middle\\Product", L"18.1");
    ASSERT_TRUE(ktr::Exists(top + L"\\Middle\\Product\\App 18.1.lnk")) << c.what;
    if (c.otherEntry != nullptr && c.isFolder) CreateDirectoryW((top + c.otherEntry).c_str(), nullptr);
    if (c.otherEntry != nullptr && !c.isFolder) {
      ktr::WriteBytes(top + c.otherEntry, "x");
      if (std::wstring(c.otherEntry) == L"\\desktop.ini") SetFileAttributesW((top + c.otherEntry).c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    EXPECT_EQ(DeleteStartMenuShortcut(L"\\KtrUnit Tools\\Middle\\Product", L"App", L"18.1"), 0);
    EXPECT_EQ(RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Middle\\Product"), 0);
    EXPECT_FALSE(ktr::Exists(top + L"\\Middle")) << c.what << ": the emptied middle folder goes";
    EXPECT_EQ(ktr::Exists(top), c.topStays) << c.what;
    if (c.otherEntry != nullptr) {
      EXPECT_TRUE(ktr::Exists(top + c.otherEntry)) << c.what;
    }
    ktr::RemoveTree(top);
  }
  // A named folder that still holds a file stays, and so do its parents.
  Create(L"\\KtrUnit Tools\\Product", L"18.1");
  EXPECT_EQ(RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Product"), 0);
  EXPECT_TRUE(ktr::Exists(top + L"\\Product\\App 18.1.lnk"));
}

TEST_F(StartMenu, EmptyRevisionShortcutIsFoundByTheCreationRule) {
  Create(L"\\KtrUnit Tools", L"");
  ASSERT_TRUE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\App .lnk"));
  EXPECT_EQ(DeleteShortcutAsCreated(L"\\KtrUnit Tools", L"App", L""), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\App .lnk"));
  Create(L"\\KtrUnit Tools", L"18.1");
  EXPECT_EQ(DeleteShortcutAsCreated(L"\\KtrUnit Tools", L"App", L"18.1"), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\App 18.1.lnk"));
}

TEST_F(StartMenu, TheStartupFolderGetsNoShortcut) {
  const std::wstring startup = programs_ + L"\\StartUp";
  std::vector<std::wstring> before = ktr::ListFiles(startup);
  Create(L"\\StartUp", L"18.1");
  Create(L"\\startup", L"");
  EXPECT_EQ(ktr::ListFiles(startup), before);
}

TEST(GetProgramsFolder, SizeQueryAndTooSmallBuffer) {
  std::wstring expected = ktr::CommonProgramsFolder();
  int needed = GetProgramsFolder(nullptr, 0);
  EXPECT_EQ(needed, static_cast<int>(expected.size()) + 1);
  std::wstring buffer(static_cast<size_t>(needed), L'#');
  EXPECT_EQ(GetProgramsFolder(&buffer[0], needed - 1), needed);
  EXPECT_EQ(buffer[0], L'\0');
  EXPECT_EQ(GetProgramsFolder(&buffer[0], needed), 0);
  EXPECT_STREQ(buffer.c_str(), expected.c_str());
}

TEST(DeleteFilePlainAndQuoted, ZeroWhenEitherDeletionSucceeded) {
  std::wstring folder = ktr::ScratchFolder(L"plainquoted");
  ktr::WriteBytes(folder + L"\\file.lnk", "x");
  EXPECT_EQ(DeleteFilePlainAndQuoted((folder + L"\\file.lnk").c_str()), 0);
  EXPECT_EQ(DeleteFilePlainAndQuoted((folder + L"\\file.lnk").c_str()), static_cast<int>(E_FAIL));
  ktr::RemoveTree(folder);
}

}  // namespace
