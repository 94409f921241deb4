#include "configure.h"
#include "fileentries.h"
#include "releaseinfo.h"
#include "startmenu.h"
#include "trace.h"
#include "unconfigure.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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

// Deletions of the shortcut, traced as the installer engineer reads them:
// configure's own shortcut goes also when read-only; a failure names its
// error, never "not there".
TEST_F(StartMenu, ShortcutDeletionIsTracedWithItsOutcome) {
  const std::wstring folder = programs_ + L"\\KtrUnit Tools";
  const std::wstring link = folder + L"\\App 18.1.lnk";
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::wstring outcome;
    bool linkStays;
  } cases[] = {
      {"a shortcut", [&] { CreateDirectoryW(folder.c_str(), nullptr); ktr::WriteBytes(link, "x"); }, L"ok", false},
      {"a read-only shortcut",
       [&] {
         CreateDirectoryW(folder.c_str(), nullptr);
         ktr::WriteBytes(link, "x");
         SetFileAttributesW(link.c_str(), FILE_ATTRIBUTE_READONLY);
       },
       L"ok", false},
      {"no shortcut", [&] { CreateDirectoryW(folder.c_str(), nullptr); }, L"absent", false},
      {"no folder", [] {}, L"absent", false},
      {"a folder at the shortcut's path", [&] { CreateFolderChain(link.c_str()); }, L"failed (error 5)", true},
      {"a file at the folder's path", [&] { ktr::WriteBytes(folder, "x"); }, L"failed (error 3)", false},
  };
  for (const auto& c : cases) {
    c.prepare();
    TracedCalls trace;
    DeleteStartMenuShortcut(L"\\KtrUnit Tools", L"App", L"18.1");
    // Whole lines: an error other than "in use" is never tried again.
    EXPECT_EQ(trace.EventsWith(L"shortcut delete"), std::vector<std::wstring>{L"shortcut delete " + link + L": " + c.outcome})
        << c.what << "\n" << Lines(trace.Events());
    EXPECT_EQ(ktr::Exists(link), c.linkStays) << c.what;
    ktr::RemoveTree(folder);
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(folder.c_str());
  }
  // A shortcut that stays in use: its error, and it stays.
  CreateDirectoryW(folder.c_str(), nullptr);
  ktr::WriteBytes(link, "x");
  HANDLE locked = CreateFileW(link.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  {
    TracedCalls trace;
    DeleteStartMenuShortcut(L"\\KtrUnit Tools", L"App", L"18.1");
    EXPECT_EQ(trace.EventsWith(L"shortcut delete"),
              std::vector<std::wstring>{L"shortcut delete " + link + L": failed (error 32) after 20 tries, in use"});
  }
  CloseHandle(locked);
  EXPECT_TRUE(ktr::Exists(link));
}

// The product's shortcut with a second name (a hard link elsewhere, read-only
// as a copy tool may leave it): deleting this name deletes no other name's
// file, so it goes, and its folder with it; the other name keeps the file,
// its bytes and its read-only attribute (which belongs to the file). Saving
// over a file with two names would write the other name's file: refused.
TEST_F(StartMenu, AShortcutWithASecondNameIsDeletedButNeverWrittenThrough) {
  const std::wstring folder = programs_ + L"\\KtrUnit Tools\\Product";
  const std::wstring link = folder + L"\\App 18.2.lnk";
  const std::wstring otherName = programs_ + L"\\KtrUnit Tools 1\\Kept.lnk";
  CreateFolderChain(folder.c_str());
  CreateDirectoryW((programs_ + L"\\KtrUnit Tools 1").c_str(), nullptr);
  ktr::WriteBytes(link, "the shortcut's bytes");
  ASSERT_TRUE(CreateHardLinkW(otherName.c_str(), link.c_str(), nullptr));
  SetFileAttributesW(link.c_str(), FILE_ATTRIBUTE_READONLY);
  {
    TracedCalls trace;
    Create(L"\\KtrUnit Tools\\Product", L"18.2");
    EXPECT_EQ(ktr::ReadBytes(otherName), "the shortcut's bytes") << "not written through the second name";
    EXPECT_EQ(trace.EventsWith(L"names (hard links), so another file would be written through it").size(), 1u)
        << Lines(trace.Events());
  }
  TracedCalls trace;
  DeleteStartMenuShortcut(L"\\KtrUnit Tools\\Product", L"App", L"18.2");
  RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Product");
  EXPECT_EQ(trace.EventsWith(L"shortcut delete"), std::vector<std::wstring>{L"shortcut delete " + link + L": ok"})
      << Lines(trace.Events());
  EXPECT_FALSE(ktr::Exists(link));
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools")) << "its emptied folders went\n" << Lines(trace.Events());
  EXPECT_EQ(ktr::ReadBytes(otherName), "the shortcut's bytes");
  EXPECT_NE(GetFileAttributesW(otherName.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the file keeps its attribute";
  SetFileAttributesW(otherName.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A swapper on the Windows side (tests/fixtures/tools/swapper.cpp) waits for
// the empty file that the save begins with, once its checks are done, and
// at that moment renames the shortcut's folder away and puts a stand-in
// folder in its place. The stand-in's "App 18.2.lnk" is a second name of
// another product's file: a save that went into the stand-in would write
// that file. (On Windows the stand-in would be a link to another product's
// folder; Wine renames a link's target where Windows renames the link, so
// the swapper cannot move a link into place here.) Every folder of the
// chain is held from its check until the save is done, without its
// deletion shared, so the swapper's renames of it are refused meanwhile
// (error 32, as on Windows): the save goes into the folder that was
// checked. What this shows: a save through a folder swapped after its
// check, in any of its tries. What it cannot show: that no timing would
// ever let one through; and when the swapper never got to try a rename
// while the save was due, within the bound on tries (a machine too busy
// for the two to overlap), it proves nothing and says so instead of
// passing. (Wine lets a parent of a held folder be renamed, as the host
// does; each folder of the chain is held itself.)
TEST_F(StartMenu, AChainSwappedDuringTheSaveSavesOnlyIntoTheCheckedFolders) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const std::wstring swapped = top + L"\\Swapped";
  const std::wstring standIn = top + L"\\StandIn";
  const std::wstring elsewhere = ktr::ScratchFolder(L"swaptarget");
  const std::wstring foreign = elsewhere + L"\\Foreign.lnk";
  CreateFolderChain(swapped.c_str());
  CreateDirectoryW(standIn.c_str(), nullptr);
  ktr::WriteBytes(foreign, "another product's");
  ASSERT_TRUE(CreateHardLinkW((standIn + L"\\App 18.2.lnk").c_str(), foreign.c_str(), nullptr));

  struct Counters {
    volatile LONG stop, swaps, refusedWhileHeld, polls;
  };
  const std::wstring shared = L"Local\\KtrSwapper" + std::to_wstring(GetCurrentProcessId());
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Counters), shared.c_str());
  ASSERT_NE(mapping, nullptr);
  auto* counters = static_cast<Counters*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Counters)));
  ASSERT_NE(counters, nullptr);
  std::wstring line = L"\"" + ktr::SampleTool(L"swapper.exe") + L"\" " + shared + L" \"" + swapped + L"\" \"" + standIn +
                     L"\" \"App 18.2.lnk\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION swapper = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &swapper));

  constexpr int kFewestTries = 20, kMostTries = 200;
  int tries = 0;
  bool written = false;
  while (tries < kMostTries && !written) {
    ++tries;
    // Each save makes its file new, as the first one into a new folder does.
    DeleteFileW((swapped + L"\\App 18.2.lnk").c_str());
    Create(L"\\KtrUnit Tools\\Swapped", L"18.2");
    written = ktr::ReadBytes(foreign) != "another product's";
    if (tries >= kFewestTries && counters->swaps + counters->refusedWhileHeld > 0) break;
  }
  InterlockedExchange(&counters->stop, 1);
  EXPECT_EQ(WaitForSingleObject(swapper.hProcess, 60000), WAIT_OBJECT_0) << "the swapper did not stop within a minute";
  TerminateProcess(swapper.hProcess, 1);
  CloseHandle(swapper.hThread);
  CloseHandle(swapper.hProcess);
  LONG swaps = counters->swaps, refused = counters->refusedWhileHeld, rounds = counters->polls;
  UnmapViewOfFile(counters);
  CloseHandle(mapping);

  std::printf("swapper: %ld renames refused while a save was due, %ld swaps, %ld polls, %d tries\n", refused, swaps,
              rounds, tries);
  EXPECT_FALSE(written) << "another product's file was written through a swapped folder in try " << tries << " ("
                        << swaps << " swaps, " << refused << " renames refused, in " << rounds << " polls)";
  ktr::RemoveTree(top);
  ktr::RemoveTree(elsewhere);
  EXPECT_EQ(swaps, 0) << "the stand-in stood in the checked folder's place while its save was due";
  if (!written && swaps + refused == 0) {
    GTEST_SKIP() << "not shown: in " << tries << " tries the swapper never tried a rename while a save was due ("
                 << rounds << " polls; a machine too busy for the two to overlap)";
  }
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

// A deletion or removal that the system accepted is completed at the last
// close, and may then not take place: on Wine below a folder mounted over,
// or, as here, below a folder the host made immutable. After the close the
// entry is looked for again, and the trace says what really happened; the
// folder stays, and a shortcut that stayed keeps it. (Windows completes an
// accepted deletion; what this shows is that one is confirmed, never
// assumed.) The shortcut is a plain file, so that no menu builder holds it.
TEST_F(StartMenu, ADeletionThatDidNotTakePlaceIsTracedAsWhatHappened) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const std::wstring product = top + L"\\Product";
  const std::wstring link = product + L"\\App 18.2.lnk";
  CreateFolderChain(product.c_str());
  ktr::WriteBytes(link, "x");
  if (!ktr::SetImmutable(product, true)) GTEST_SKIP() << "not shown: the host did not make the folder immutable";
  {
    TracedCalls trace;
    DeleteStartMenuShortcut(L"\\KtrUnit Tools\\Product", L"App", L"18.2");
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Product");
    EXPECT_EQ(trace.EventsWith(L"shortcut delete"),
              std::vector<std::wstring>{L"shortcut delete " + link + L": failed, it is still there after its deletion was accepted"})
        << Lines(trace.Events());
    EXPECT_EQ(trace.EventsWith(L"folder kept " + product + L": it holds files").size(), 1u) << Lines(trace.Events());
  }
  EXPECT_TRUE(ktr::Exists(link));
  ASSERT_TRUE(ktr::SetImmutable(product, false));
  DeleteFileW(link.c_str());
  ASSERT_TRUE(ktr::SetImmutable(top, true));
  {
    TracedCalls trace;
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Product");
    EXPECT_EQ(trace.EventsWith(L"folder remove"),
              std::vector<std::wstring>{L"folder remove " + product + L": failed, it is still there after its removal was accepted"})
        << "and the parent is not tried\n" << Lines(trace.Events());
  }
  EXPECT_TRUE(ktr::Exists(product));
  ASSERT_TRUE(ktr::SetImmutable(top, false));
}

// A failed save says so and leaves nothing behind: a folder standing at the
// shortcut's path fails the shell link object's save (its result is the
// step's), and without a COM apartment there is no shell link object at
// all, so the empty file made for the save goes again.
TEST_F(StartMenu, AFailedSaveSaysSoAndLeavesNoFileBehind) {
  const std::wstring link = programs_ + L"\\KtrUnit Tools\\App 18.2.lnk";
  StartMenuLocation location;
  ASSERT_EQ(LocateStartMenuFolder(L"KtrUnit Tools", &location).outcome, StartMenuOutcome::kDone);
  auto create = [&location] {
    return CreateStartMenuShortcutAt(location, L"C:\\Apps\\KRMX\\", L"App.exe", L"", L"C:\\Apps\\KRMX\\app.ico",
                                     L"%HOMEDRIVE%%HOMEPATH%", L"App", L"Start App", SW_SHOWNORMAL, L"18.2");
  };
  CreateFolderChain(link.c_str());
  {
    TracedCalls trace;
    StartMenuResult saved = create();
    EXPECT_EQ(saved.outcome, StartMenuOutcome::kFailed);
    EXPECT_TRUE(FAILED(saved.code));
    EXPECT_EQ(trace.EventsWith(L"shortcut save " + link + L" -> \"C:\\Apps\\KRMX\\App.exe\": failed (hr ").size(), 1u)
        << Lines(trace.Events());
    EXPECT_TRUE(trace.EventsWith(L": ok").empty()) << Lines(trace.Events());
  }
  RemoveDirectoryW(link.c_str());
  {
    TracedCalls trace;
    StartMenuResult saved;
    std::thread withoutApartment([&] { saved = create(); });
    withoutApartment.join();
    EXPECT_EQ(saved.outcome, StartMenuOutcome::kFailed);
    EXPECT_EQ(saved.code, CO_E_NOTINITIALIZED);
    EXPECT_EQ(trace.EventsWith(L"shortcut " + link + L": failed (hr 0x800401F0), no shell link object").size(), 1u)
        << Lines(trace.Events());
    EXPECT_FALSE(ktr::Exists(link)) << "the empty file made for the save was left";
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

// A refusal found while walking the folder chain is traced once for the
// whole entry, as unconfigure removes it: the shortcut's deletion by both
// names of an empty revision and the folder's removal walk the same chain,
// and the later steps are refused with the first, untraced.
TEST_F(StartMenu, AChainRefusalIsTracedOnceForTheWholeEntry) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const std::wstring elsewhere = ktr::ScratchFolder(L"oncetarget");
  CreateDirectoryW(top.c_str(), nullptr);
  CreateDirectoryW((elsewhere + L"\\Product").c_str(), nullptr);
  ktr::WriteBytes(elsewhere + L"\\Product\\App .lnk", "another product's");
  ASSERT_TRUE(ktr::MakeLink(elsewhere, top + L"\\Korvane"));
  StartMenuLocation location;
  ASSERT_EQ(LocateStartMenuFolder(L"KtrUnit Tools\\Korvane\\Product", &location).outcome, StartMenuOutcome::kDone);
  TracedCalls trace;
  std::vector<StartMenuResult> deletions = DeleteShortcutOfReadRevision(location, L"App", L"");
  EXPECT_EQ(RemoveFolderAt(location, deletions).outcome, StartMenuOutcome::kRefused);
  EXPECT_EQ(trace.EventsWith(L"start menu: refused").size(), 1u) << Lines(trace.Events());
  EXPECT_EQ(trace.Events().size(), 1u) << Lines(trace.Events());
  EXPECT_EQ(ktr::ReadBytes(elsewhere + L"\\Product\\App .lnk"), "another product's");
  ktr::RemoveLink(top + L"\\Korvane");
  ktr::RemoveTree(elsewhere);
}

// A revision from relinfo.xml of 2,000,000 characters: every path in an
// event or a reason is cut as the trace cuts names, so that no line grows
// to megabytes, and the refusals still say what was refused.
TEST_F(StartMenu, AHugeRevisionMakesNoHugeTraceLine) {
  const std::wstring revision(2000000, L'r');
  const size_t pathLength = (programs_ + L"\\KtrUnit Tools\\App " + revision + L".lnk").size();
  TracedCalls trace;
  Create(L"\\KtrUnit Tools", revision.c_str());
  DeleteStartMenuShortcut(L"\\KtrUnit Tools", L"App", revision.c_str());
  RemoveProgramsFolderIfEmpty(L"KtrUnit Tools");
  std::vector<std::wstring> events = trace.Events();
  ASSERT_FALSE(events.empty());
  for (const std::wstring& event : events) EXPECT_LT(event.size(), 1000u) << ktr::Narrow(event.substr(0, 300));
  EXPECT_EQ(trace.EventsWith(L"... (" + std::to_wstring(pathLength) + L" characters)").size(), 2u)
      << "the save and the deletion, each refused with the cut path\n" << Lines(events).substr(0, 3000);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools"));
}

// The drivers' start-menu steps say what they came to, where the routines
// the design gives them return 0 whatever happened.
TEST_F(StartMenu, TheDriversStepsSayWhatTheyCameTo) {
  OwnedString revision = QueryShortcutRevision();
  const std::wstring shortcut = programs_ + L"\\KtrUnit Tools\\Product\\KRMX " + revision.get() + L".lnk";
  EXPECT_EQ(MakeStartMenuEntry(L"C:\\Apps\\", L"..").outcome, StartMenuOutcome::kRefused);
  EXPECT_EQ(MakeStartMenuEntry(L"C:\\Apps\\", L"KtrUnit Tools\\Product").outcome, StartMenuOutcome::kDone);
  ktr::ShortcutInfo link = ktr::ReadShortcut(shortcut);
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.target, L"C:\\Apps\\KRMX\\Korvane.exe");
  EXPECT_EQ(link.iconFile, L"C:\\Apps\\KRMX\\velto120.ico");
  EXPECT_EQ(CreateStartMenuEntry(L"C:\\Apps", L".."), 0);

  StartMenuLocation location;
  ASSERT_EQ(LocateStartMenuFolder(L"KtrUnit Tools\\Product", &location).outcome, StartMenuOutcome::kDone);
  std::vector<StartMenuResult> deletions = DeleteStartMenuEntry(location);
  // With an empty revision "KRMX.lnk" (not there) and "KRMX .lnk" (configure's).
  std::vector<StartMenuOutcome> outcomes;
  for (const StartMenuResult& deletion : deletions) outcomes.push_back(deletion.outcome);
  const std::vector<StartMenuOutcome> expected =
      revision[0] == L'\0' ? std::vector<StartMenuOutcome>{StartMenuOutcome::kAbsent, StartMenuOutcome::kDone}
                            : std::vector<StartMenuOutcome>{StartMenuOutcome::kDone};
  EXPECT_EQ(outcomes, expected);
  EXPECT_FALSE(ktr::Exists(shortcut));
  EXPECT_EQ(RemoveFolderAt(location, deletions).outcome, StartMenuOutcome::kDone);
  EXPECT_EQ(RemoveFolderAt(location, deletions).outcome, StartMenuOutcome::kAbsent);
  EXPECT_EQ(RemoveStartMenuEntry(L"KtrUnit Tools\\Product"), 0);
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools"));
}

}  // namespace
