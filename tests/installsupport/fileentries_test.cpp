#include "fileentries.h"
#include "shortcuts.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Something that holds a start-menu folder or shortcut for a moment (Wine's
// menu builder, the shell, a scanner) makes its removal fail as in use; the
// removal is tried again a bounded number of times. Held for good, it
// fails, traced with the error, and what holds it stays with its parents.
TEST_F(StartMenu, AFolderOrShortcutHeldForGoodFailsAfterBoundedTries) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  Create(L"\\KtrUnit Tools\\Middle\\Product", L"18.1");
  const std::wstring link = top + L"\\Middle\\Product\\App 18.1.lnk";
  TracedCalls trace;
  {
    // Held as the menu builder holds it: read and write shared, deletion not.
    HANDLE held = CreateFileW(link.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    DeleteStartMenuShortcut(L"\\KtrUnit Tools\\Middle\\Product", L"App", L"18.1");
    CloseHandle(held);
  }
  EXPECT_TRUE(ktr::Exists(link));
  EXPECT_EQ(trace.EventsWith(L"shortcut delete"),
            std::vector<std::wstring>{L"shortcut delete " + link + L": failed (error 32) after 20 tries, in use"});
  DeleteStartMenuShortcut(L"\\KtrUnit Tools\\Middle\\Product", L"App", L"18.1");
  {
    // The middle folder held as the builder's walk of the path holds it.
    WIN32_FIND_DATAW found;
    HANDLE walk = FindFirstFileW((top + L"\\Middle\\*").c_str(), &found);
    ASSERT_NE(walk, INVALID_HANDLE_VALUE);
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Middle\\Product");
    FindClose(walk);
  }
  EXPECT_FALSE(ktr::Exists(top + L"\\Middle\\Product"));
  EXPECT_TRUE(ktr::Exists(top + L"\\Middle"));
  EXPECT_TRUE(ktr::Exists(top)) << "the removal stops at the folder that stays";
  EXPECT_EQ(trace.EventsWith(L"\\Middle:"),
            std::vector<std::wstring>{L"folder remove " + top + L"\\Middle: failed (error 32) after 20 tries, in use"});
}

// A read-only file loses the attribute for its deletion and gets it back
// when the deletion fails (here a handle without the right to delete, which
// the system refuses) and when the file has another name, which keeps the
// file and with it the attribute.
TEST(DeleteOpenedEntry, TheReadOnlyAttributeStaysWithAFileThatStays) {
  const std::wstring folder = ktr::ScratchFolder(L"readonly");
  const std::wstring file = folder + L"\\App.lnk", other = folder + L"\\Other.lnk";
  ktr::WriteBytes(file, "x");
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  auto readOnly = [](const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  };
  FileEntry entry = OpenEntry(file, FILE_WRITE_ATTRIBUTES, std::wstring(), false);
  ASSERT_EQ(entry.kind, EntryKind::kFile);
  EXPECT_EQ(DeleteOpenedEntry(&entry), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(ktr::Exists(file));
  EXPECT_TRUE(readOnly(file)) << "a failed deletion leaves the attribute as it was";

  ASSERT_TRUE(CreateHardLinkW(other.c_str(), file.c_str(), nullptr));
  entry = OpenEntry(file, DELETE | FILE_WRITE_ATTRIBUTES, std::wstring(), false);
  ASSERT_EQ(entry.links, 2u);
  EXPECT_EQ(DeleteOpenedEntry(&entry), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(ktr::Exists(file));
  EXPECT_TRUE(readOnly(other)) << "the other name's file keeps its attribute";
  EXPECT_EQ(ktr::ReadBytes(other), "x");

  entry = OpenEntry(other, DELETE | FILE_WRITE_ATTRIBUTES, std::wstring(), false);
  EXPECT_EQ(DeleteOpenedEntry(&entry), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(SeenAfterDeletion(other, FileIdentity(), false), AfterDeletion::kGone);
  ktr::RemoveTree(folder);
}

}  // namespace
