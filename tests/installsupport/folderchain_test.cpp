#include "folderchain.h"
#include "shortcuts.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// CreateFolderChain, behind CreateShortcutFile, makes no folder through a
// link either, traced with the reason; CreateShortcutFile writes no
// shortcut there, nor into a Startup folder reached through one.
TEST_F(StartMenu, TheLibrarysFolderChainFollowsNoLinkEither) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const std::wstring elsewhere = ktr::ScratchFolder(L"chaintarget");
  const std::wstring startup = programs_ + L"\\StartUp";
  const std::vector<std::wstring> startupBefore = ktr::ListTree(startup);
  CreateDirectoryW(top.c_str(), nullptr);
  ASSERT_TRUE(ktr::MakeLink(elsewhere, top + L"\\Elsewhere"));
  ASSERT_TRUE(ktr::MakeLink(startup, top + L"\\Korvane"));
  {
    TracedCalls trace;
    EXPECT_EQ(CreateFolderChain((top + L"\\Elsewhere\\a\\b").c_str()), 0);
    EXPECT_EQ(trace.EventsWith(L"folder create " + top + L"\\Elsewhere: refused, " + top + L"\\Elsewhere leads to " +
                               elsewhere + L": it is a link, which is never followed")
                  .size(),
              1u)
        << Lines(trace.Events());
  }
  CreateShortcutFile((top + L"\\Elsewhere\\App.lnk").c_str(), L"C:\\Apps\\App.exe", L"", L"", L"", L"", 0, 1);
  CreateShortcutFile((top + L"\\Korvane\\KRMX 2026\\App.lnk").c_str(), L"C:\\Apps\\App.exe", L"", L"", L"", L"", 0, 1);
  EXPECT_EQ(ktr::ListTree(elsewhere), std::vector<std::wstring>{});
  EXPECT_EQ(ktr::ListTree(startup), startupBefore);
  ktr::RemoveLink(top + L"\\Elsewhere");
  ktr::RemoveLink(top + L"\\Korvane");
  ktr::RemoveTree(elsewhere);
}

}  // namespace
