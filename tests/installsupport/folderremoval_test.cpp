#include "fileentries.h"
#include "folderchain.h"
#include "folderremoval.h"
#include "shortcuts.h"
#include "startmenu.h"
#include "trace.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST_F(StartMenu, ProgramsFolderRemovalNeverTakesTheProgramsFolderItself) {
  CreateFolderChain((programs_ + L"\\KtrUnit Tools\\Gone").c_str());
  EXPECT_EQ(RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Gone"), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools")) << "the emptied parent of the chain goes too";
  CreateFolderChain((programs_ + L"\\KtrUnit Tools").c_str());
  EXPECT_EQ(RemoveProgramsPathIfEmpty(L"\\KtrUnit Tools"), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools"));
  for (const wchar_t* name : {L"", L"\\", L"\\\\", L"..", L".", L"StartUp", L"StartUp.", L"Startup\\..\\.."}) {
    EXPECT_EQ(RemoveProgramsFolderIfEmpty(name), 0);
  }
  EXPECT_EQ(RemoveProgramsPathIfEmpty(L"\\"), 0);
  EXPECT_EQ(RemoveProgramsPathIfEmpty(L"\\."), 0);
  EXPECT_TRUE(ktr::Exists(programs_));
  EXPECT_TRUE(ktr::Exists(programs_ + L"\\StartUp")) << "the Startup folder is never removed";
}

// The guards where they live, at locations the test makes by hand: no name
// that a caller can give reaches them, since the name rules refuse first
// (an empty name, a first component "StartUp").
TEST_F(StartMenu, GuardsOfTheFolderRemovalHoldWhereTheyLive) {
  StartMenuLocation located;
  ASSERT_EQ(LocateStartMenuFolder(L"KtrUnit Tools", &located).outcome, StartMenuOutcome::kDone);
  auto at = [&located](const std::wstring& programs, const std::wstring& relative) {
    StartMenuLocation location = located;
    location.programs = programs;
    location.relative = relative;
    location.folder = programs + relative;
    location.shown = relative;
    return location;
  };

  // The empty-name guard: an empty name names the Programs folder itself.
  // Here that is an empty scratch folder, which nothing else would keep.
  std::wstring scratchPrograms = ktr::ScratchFolder(L"scratchprograms");
  {
    TracedCalls trace;
    EXPECT_EQ(RemoveFolderAt(at(scratchPrograms, L""), {}).outcome, StartMenuOutcome::kSkipped);
    EXPECT_TRUE(ktr::Exists(scratchPrograms));
    EXPECT_EQ(trace.Events(), std::vector<std::wstring>{L"start menu: no start-menu folder named, so none is removed"});
  }
  ktr::RemoveTree(scratchPrograms);

  // The protected folders by identity: the Startup folder (empty, as a
  // fresh prefix has it) below the Programs folder, and the Programs folder
  // itself below the Start Menu folder.
  const std::wstring startMenu = programs_.substr(0, programs_.rfind(L'\\'));
  const std::wstring startup = programs_ + L"\\StartUp";
  ASSERT_TRUE(ktr::ListTree(startup).empty()) << "the prefix's Startup folder is empty";
  const struct {
    std::wstring programs;
    const wchar_t* relative;
    std::wstring refusal;
  } cases[] = {
      {programs_, L"\\StartUp", startup + L" is the all-users Startup folder"},
      {startMenu, L"\\Programs", programs_ + L" is the all-users Programs folder"},
  };
  for (const auto& c : cases) {
    TracedCalls trace;
    EXPECT_EQ(RemoveFolderAt(at(c.programs, c.relative), {}).outcome, StartMenuOutcome::kRefused);
    EXPECT_EQ(trace.Events(), std::vector<std::wstring>{std::wstring(L"start menu: refused start-menu folder \"") +
                                                          c.relative + L"\": " + c.refusal});
  }
  if (!ktr::Exists(startup)) CreateDirectoryW(startup.c_str(), nullptr);  // so that a failure harms no other test
  EXPECT_TRUE(ktr::Exists(startup));
  EXPECT_TRUE(ktr::Exists(programs_));
}

// The removal of a nested name takes each parent that is left empty and
// stops at the first that holds anything. Saving a shortcut starts Wine's
// menu builder, which a tenth of a second later (much later under load)
// opens the new link and each folder of its path, for about a millisecond,
// without sharing their deletion. Each case makes a chain of its own, so
// that no builder of an earlier case walks the chain a later case removes;
// the builder of a case's own shortcut may, and the removal then tries again
// (AFolderOrShortcutHeldForGoodFailsAfterBoundedTries).
TEST_F(StartMenu, NestedFolderRemovalTakesEmptiedParentsOnly) {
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
  int number = 0;
  for (const auto& c : cases) {
    const std::wstring name = L"KtrUnit Tools " + std::to_wstring(++number);
    const std::wstring top = programs_ + L"\\" + name;
    const std::wstring product = L"\\" + name + L"\\Middle\\Product";
    Create(product.c_str(), L"18.1");
    ASSERT_TRUE(ktr::Exists(top + L"\\Middle\\Product\\App 18.1.lnk")) << c.what;
    if (c.otherEntry != nullptr && c.isFolder) CreateDirectoryW((top + c.otherEntry).c_str(), nullptr);
    if (c.otherEntry != nullptr && !c.isFolder) {
      ktr::WriteBytes(top + c.otherEntry, "x");
      if (std::wstring(c.otherEntry) == L"\\desktop.ini") SetFileAttributesW((top + c.otherEntry).c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    EXPECT_EQ(DeleteStartMenuShortcut(product.c_str(), L"App", L"18.1"), 0);
    EXPECT_EQ(RemoveProgramsFolderIfEmpty(product.c_str() + 1), 0);
    EXPECT_FALSE(ktr::Exists(top + L"\\Middle")) << c.what << ": the emptied middle folder goes";
    EXPECT_EQ(ktr::Exists(top), c.topStays) << c.what;
    if (c.otherEntry != nullptr) {
      EXPECT_TRUE(ktr::Exists(top + c.otherEntry)) << c.what;
    }
    ktr::RemoveTree(top);
  }
  // A named folder that still holds a file stays, and so do its parents.
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  Create(L"\\KtrUnit Tools\\Product", L"18.1");
  EXPECT_EQ(RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Product"), 0);
  EXPECT_TRUE(ktr::Exists(top + L"\\Product\\App 18.1.lnk"));
}

// Parents go only with a named folder that this run removed: another
// product's empty folder stays when the named folder was never there (a
// rollback before configure ran, a second removal) or stays itself.
TEST_F(StartMenu, ParentsGoOnlyWithTheNamedFolderThisRunRemoved) {
  const std::wstring velto = programs_ + L"\\KtrUnit Tools\\Velto";
  CreateFolderChain(velto.c_str());
  {
    TracedCalls trace;
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Velto\\KRMX 2026");
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Velto\\KRMX 2026");
    EXPECT_TRUE(ktr::Exists(velto)) << "never there: the empty parent stays";
    EXPECT_EQ(trace.EventsWith(L"folder remove").size(), 2u) << Lines(trace.Events());
    EXPECT_EQ(trace.EventsWith(L"KRMX 2026: absent").size(), 2u) << Lines(trace.Events());
  }
  CreateDirectoryW((velto + L"\\KRMX 2026").c_str(), nullptr);
  CreateDirectoryW((velto + L"\\KRMX 2026\\Data").c_str(), nullptr);
  {
    TracedCalls trace;
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Velto\\KRMX 2026");
    EXPECT_TRUE(ktr::Exists(velto + L"\\KRMX 2026\\Data")) << "a named folder that stays keeps its parents";
    EXPECT_EQ(trace.EventsWith(L"folder remove"),
              std::vector<std::wstring>{L"folder remove " + velto + L"\\KRMX 2026: kept, not empty"})
        << "the parents of a folder that stays are not even tried";
  }
  RemoveDirectoryW((velto + L"\\KRMX 2026\\Data").c_str());
  RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Velto\\KRMX 2026");
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools")) << "removed by this run: the emptied parents go";
}

// This run's own shortcut deleted while a reader (the shell, an indexer, a
// scanner) holds it with its deletion shared: the deletion is pending and
// the folder is not empty until the reader lets go. The removal waits for
// that within the in-use bound: with a reader that holds on for good it
// tries the whole bound and keeps the folder, saying why; once the reader
// has let go, the same removal takes the folder and its emptied parent.
// (The reader lets go between the two calls, not during the wait, so that
// nothing here depends on how soon a thread gets to run.)
TEST_F(StartMenu, APendingDeletionOfTheOwnShortcutIsWaitedFor) {
  Create(L"\\KtrUnit Tools\\Product", L"18.2");
  const std::wstring link = programs_ + L"\\KtrUnit Tools\\Product\\App 18.2.lnk";
  HANDLE reader = CreateFileW(link.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  TracedCalls trace;
  StartMenuLocation location;
  ASSERT_EQ(LocateStartMenuFolder(L"KtrUnit Tools\\Product", &location).outcome, StartMenuOutcome::kDone);
  StartMenuLocation shortcut = location;
  ASSERT_EQ(NameShortcut(&shortcut, L"App", L"18.2", ShortcutRule::kAsDeleted).outcome, StartMenuOutcome::kDone);
  StartMenuResult deleted = DeleteShortcutAt(shortcut);
  EXPECT_EQ(deleted.outcome, StartMenuOutcome::kPending);
  EXPECT_EQ(trace.EventsWith(L"shortcut delete"), std::vector<std::wstring>{L"shortcut delete " + link + L": ok, pending"});

  StartMenuResult held = RemoveFolderAt(location, {deleted});
  EXPECT_NE(held.outcome, StartMenuOutcome::kDone) << Lines(trace.Events());
  EXPECT_EQ(trace.EventsWith(L": waiting for the pending deletion of " + link).size(), 1u) << Lines(trace.Events());
  EXPECT_EQ(trace.EventsWith(L"the deletion of " + link + L" is still pending after " +
                             std::to_wstring(kTriesWhileInUse) + L" tries, in use").size(),
            1u)
      << Lines(trace.Events());
  EXPECT_TRUE(ktr::Exists(programs_ + L"\\KtrUnit Tools\\Product")) << "kept while the reader holds on";

  CloseHandle(reader);
  StartMenuResult removed = RemoveFolderAt(location, {deleted});
  EXPECT_EQ(removed.outcome, StartMenuOutcome::kDone) << Lines(trace.Events());
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools")) << "the folder and its emptied parent went";
}

// What keeps a folder at removal is traced, and the folder and its parents
// stay: the named folder held open without sharing (here the shell still
// lists it, and the removal fails as in use); a name that opens a folder its
// parent lists under another name (on Wine, a component of more than 255
// UTF-8 bytes names the folder cut to 255 bytes, which the shell cannot
// parse); and a caller without a COM apartment, whose shell cannot list.
TEST_F(StartMenu, WhatKeepsAFolderAtRemovalIsTraced) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  {
    Create(L"\\KtrUnit Tools\\Product", L"18.2");
    DeleteStartMenuShortcut(L"\\KtrUnit Tools\\Product", L"App", L"18.2");
    HANDLE held = CreateFileW((top + L"\\Product").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    TracedCalls trace;
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Product");
    CloseHandle(held);
    EXPECT_EQ(trace.Events(), std::vector<std::wstring>{L"folder remove " + top + L"\\Product: failed (error 32) after 20 tries, in use"});
    EXPECT_TRUE(ktr::Exists(top + L"\\Product"));
    ktr::RemoveTree(top);
  }
  {
    const std::wstring name = L"KtrUnit Tools\\" + std::wstring(90, L'\u20AC');
    CreateFolderChain((programs_ + L"\\" + name).c_str());
    ASSERT_TRUE(ktr::Exists(programs_ + L"\\" + name));
    TracedCalls trace;
    RemoveProgramsFolderIfEmpty(name.c_str());
    std::vector<std::wstring> events = trace.Events();
    ASSERT_EQ(events.size(), 1u) << Lines(events);
    const std::wstring refused = L"start menu: refused start-menu folder " + QuotedForTrace(name.c_str()) + L": " +
                                 programs_ + L"\\" + name + L" opens as ";
    EXPECT_EQ(events[0].substr(0, refused.size()), refused) << Lines(events);
    EXPECT_TRUE(ktr::Exists(programs_ + L"\\" + name));
    ktr::RemoveTree(top);
  }
  {
    CreateFolderChain((top + L"\\Product").c_str());
    TracedCalls trace;
    int result = 0;
    std::thread withoutApartment([&] { result = RemoveFolderIfEmpty((top + L"\\Product").c_str()); });
    withoutApartment.join();
    EXPECT_EQ(result, static_cast<int>(CO_E_NOTINITIALIZED));
    EXPECT_EQ(trace.Events(), std::vector<std::wstring>{L"folder kept " + top + L"\\Product: the shell could not list it (hr 0x800401F0)"});
    EXPECT_TRUE(ktr::Exists(top + L"\\Product"));
  }
  {
    // The same at a start-menu location, as the drivers remove it: a
    // listing that failed keeps the folder and its parents.
    TracedCalls trace;
    std::thread withoutApartment([] { RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Product"); });
    withoutApartment.join();
    EXPECT_EQ(trace.Events(), std::vector<std::wstring>{L"folder kept " + top + L"\\Product: the shell could not list it (hr 0x800401F0)"});
    EXPECT_TRUE(ktr::Exists(top + L"\\Product"));
  }
}

// RemoveFolderIfEmpty takes any spelling of a path that Windows resolves:
// relative to the current folder, with forward slashes, with "..\\". The
// folder it removes must be the one its resolved parent lists, so the
// parent is the resolved path's, not the text's.
TEST_F(StartMenu, RemoveFolderIfEmptyTakesThePathAsWindowsResolvesIt) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  std::wstring forward = top + L"\\Gone";
  std::replace(forward.begin(), forward.end(), L'\\', L'/');
  const struct {
    const char* what;
    std::wstring path;
  } cases[] = {
      {"forward slashes", forward},
      {"a forward slash last", top + L"/Gone"},
      {"a trailing backslash", top + L"\\Gone\\"},
      {"dot-dot", top + L"\\Other\\..\\Gone"},
      {"relative to the current folder", L"Gone"},
      {"relative with dot-dot", L"Other\\..\\Gone"},
  };
  wchar_t current[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, current);
  for (const auto& c : cases) {
    CreateFolderChain((top + L"\\Gone").c_str());
    CreateFolderChain((top + L"\\Other").c_str());
    SetCurrentDirectoryW(top.c_str());
    TracedCalls trace;
    EXPECT_EQ(RemoveFolderIfEmpty(c.path.c_str()), 0) << c.what;
    SetCurrentDirectoryW(current);
    EXPECT_FALSE(ktr::Exists(top + L"\\Gone")) << c.what << "\n" << Lines(trace.Events());
    EXPECT_TRUE(trace.EventsWith(L"refused").empty()) << c.what << "\n" << Lines(trace.Events());
  }
}

}  // namespace
