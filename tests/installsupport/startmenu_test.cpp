#include "configure.h"
#include "fileentries.h"
#include "folderchain.h"
#include "folderremoval.h"
#include "releaseinfo.h"
#include "startmenu.h"
#include "trace.h"
#include "unconfigure.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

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
