#include "shortcuts.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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

// CreateShortcutFile makes the missing folders of any path and saves the
// link there; a bare file name is saved in the current folder, with no
// folder of its name made in its place.
TEST_F(StartMenu, CreateShortcutFileSavesWhereThePathSays) {
  const std::wstring folder = ktr::ScratchFolder(L"shortcutfile");
  EXPECT_EQ(CreateShortcutFile((folder + L"\\a\\b\\App.lnk").c_str(), L"C:\\Apps\\App.exe", L"-x", L"C:\\Apps",
                               L"Start App", L"C:\\Apps\\app.ico", 2, SW_SHOWMINIMIZED),
            0);
  ktr::ShortcutInfo link = ktr::ReadShortcut(folder + L"\\a\\b\\App.lnk");
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.target, L"C:\\Apps\\App.exe");
  EXPECT_EQ(link.iconIndex, 2);
  EXPECT_EQ(link.showCommand, static_cast<DWORD>(SW_SHOWMINIMIZED));

  wchar_t current[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, current);
  SetCurrentDirectoryW(folder.c_str());
  CreateShortcutFile(L"Here.lnk", L"C:\\Apps\\App.exe", L"", L"", L"", L"", 0, 1);
  SetCurrentDirectoryW(current);
  EXPECT_TRUE(ktr::ReadShortcut(folder + L"\\Here.lnk").loaded) << "a file, not a folder";
  ktr::RemoveTree(folder);
}

}  // namespace
