#include "shortcuts.h"
#include "startmenulocation.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

TEST_F(StartMenu, EmptyRevisionShortcutIsFoundByTheCreationRule) {
  Create(L"\\KtrUnit Tools", L"");
  ASSERT_TRUE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\App .lnk"));
  EXPECT_EQ(DeleteShortcutAsCreated(L"\\KtrUnit Tools", L"App", L""), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\App .lnk"));
  Create(L"\\KtrUnit Tools", L"18.1");
  EXPECT_EQ(DeleteShortcutAsCreated(L"\\KtrUnit Tools", L"App", L"18.1"), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\App 18.1.lnk"));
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

// A failed lookup is the empty text: a query gets 1, a fill with room for
// the terminator 0, so that a caller looping until 0 ends. The lookup fails
// while the Programs folder is away (a lookup never creates it); the test
// moves it, so it runs only in a prefix copy of its own (ctest entry
// installsupport_shortcuts.ownprefix).
TEST(GetProgramsFolder, DISABLED_OwnPrefixAFailedLookupGivesTheEmptyText) {
  const std::wstring programs = ktr::CommonProgramsFolder();
  const std::wstring aside = programs + L" (aside)";
  ASSERT_TRUE(MoveFileW(programs.c_str(), aside.c_str()));
  OwnedString looked = LookUpProgramsFolder();
  int queried = GetProgramsFolder(nullptr, 0);
  wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
  int filled = GetProgramsFolder(buffer, 4);
  ASSERT_TRUE(MoveFileW(aside.c_str(), programs.c_str()));
  EXPECT_EQ(looked, nullptr) << "the lookup failed";
  EXPECT_EQ(queried, 1);
  EXPECT_EQ(filled, 0);
  EXPECT_EQ(buffer[0], L'\0');
  EXPECT_EQ(buffer[1], L'#');
}

TEST(DeleteFilePlainAndQuoted, ZeroWhenEitherDeletionSucceeded) {
  std::wstring folder = ktr::ScratchFolder(L"plainquoted");
  ktr::WriteBytes(folder + L"\\file.lnk", "x");
  EXPECT_EQ(DeleteFilePlainAndQuoted((folder + L"\\file.lnk").c_str()), 0);
  EXPECT_EQ(DeleteFilePlainAndQuoted((folder + L"\\file.lnk").c_str()), static_cast<int>(E_FAIL));
  ktr::RemoveTree(folder);
}

}  // namespace
