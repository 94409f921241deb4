#include "configure.h"
#include "fileentries.h"
#include "handles.h"
#include "releaseinfo.h"
#include "shortcuts.h"
#include "startmenu.h"
#include "startmenunames.h"
#include "trace.h"
#include "unconfigure.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The shell routines run in their caller's apartment: the tests hold one
// for their whole run, as each driver does for its run. (With the apartment
// shut down and started again for every test, Wine's COM stopped creating
// the shell's objects after some twenty of these tests: "no class object
// could be created", REGDB_E_READREGDB.)
class Apartment : public ::testing::Environment {
 public:
  void SetUp() override { com_.reset(new ComInitialization); }
  void TearDown() override { com_.reset(); }

 private:
  std::unique_ptr<ComInitialization> com_;
};
const ::testing::Environment* const kApartment = ::testing::AddGlobalTestEnvironment(new Apartment);

class StartMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    programs_ = ktr::CommonProgramsFolder();
    RemoveTestFolders();
  }
  void TearDown() override { RemoveTestFolders(); }
  void RemoveTestFolders() {
    for (const wchar_t* suffix : {L"", L" 1", L" 2", L" 3", L" 4"}) ktr::RemoveTree(programs_ + L"\\KtrUnit Tools" + suffix);
  }
  void Create(const wchar_t* folder, const wchar_t* revision) {
    CreateStartMenuShortcut(L"C:\\Apps\\KRMX\\", L"App.exe", L"-x", L"C:\\Apps\\KRMX\\app.ico",
                            L"%HOMEDRIVE%%HOMEPATH%", folder, L"App", L"Start App", SW_SHOWMAXIMIZED, revision);
  }
  std::wstring programs_;
};

// The events that the calls within its scope trace.
class TracedCalls {
 public:
  TracedCalls() : folder_(ktr::ScratchFolder(L"shortcuttrace")), log_(L"KTR_SETUP_LOG", (folder_ + L"\\trace.log").c_str()) {}
  ~TracedCalls() { ktr::RemoveTree(folder_); }
  std::vector<std::wstring> Events() const { return ktr::TraceEvents(folder_ + L"\\trace.log"); }
  std::vector<std::wstring> EventsWith(const std::wstring& needle) const {
    std::vector<std::wstring> found;
    for (const std::wstring& event : Events()) {
      if (event.find(needle) != std::wstring::npos) found.push_back(event);
    }
    return found;
  }

 private:
  std::wstring folder_;
  ktr::ScopedEnv log_;
};

std::string Lines(const std::vector<std::wstring>& events) {
  std::string text;
  for (const std::wstring& event : events) text += "  " + ktr::Narrow(event) + "\n";
  return text;
}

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

// Windows resolves Programs + "\\" + name: a forward slash separates as a
// backslash does, runs of separators collapse, the last component loses its
// trailing dots and blanks, a component before a separator only its single
// trailing dot. Names are made and removed where
// they resolve to; refused is only what cannot be made and found again
// under one name, what leaves the Programs folder, and the Startup folder.
TEST(StartMenuNames, ResolvedAsWindowsResolvesThemOrRefused) {
  const struct {
    const wchar_t* name;
    const wchar_t* resolved;  // null: refused
  } names[] = {
      {L"Korvane\\KRMX 2026", L"\\Korvane\\KRMX 2026"},
      {L"VELTO, Inc.\\KRMX 2026", L"\\VELTO, Inc\\KRMX 2026"},
      {L"Korvane\\KRMX 2026\\", L"\\Korvane\\KRMX 2026"},
      {L"Korvane\\\\KRMX 2026", L"\\Korvane\\KRMX 2026"},
      {L"\\Korvane\\\\\\KRMX 2026\\\\", L"\\Korvane\\KRMX 2026"},
      {L"Korvane\\KRMX 2026.", L"\\Korvane\\KRMX 2026"},
      {L"Korvane\\KRMX 2026 . ", L"\\Korvane\\KRMX 2026"},
      {L"Korvane\\KRMX 2026.\\", L"\\Korvane\\KRMX 2026"},
      {L"Tools", L"\\Tools"},
      {L"", L""},
      {L"\\", L""},
      {L"..dots", L"\\..dots"},
      {L".hidden", L"\\.hidden"},
      {L" Leading blank", L"\\ Leading blank"},
      {L"Korvane\\Startup", L"\\Korvane\\Startup"},
      {L"StartUpX", L"\\StartUpX"},
      {L"CONSOLE\\COM10", L"\\CONSOLE\\COM10"},
      {L"COM\u00B9\u00B9\\CONIN$X", L"\\COM\u00B9\u00B9\\CONIN$X"},
      // A forward slash is a separator.
      {L"Korvane/KRMX 2026", L"\\Korvane\\KRMX 2026"},
      {L"/Korvane//KRMX 2026/", L"\\Korvane\\KRMX 2026"},
      {L"Korvane\\/KRMX 2026.", L"\\Korvane\\KRMX 2026"},
      {L"a/b", L"\\a\\b"},
      // Leaving the Programs folder.
      {L"..", nullptr},
      {L"a\\..\\..\\b", nullptr},
      {L"a\\..", nullptr},
      {L"a/../../b", nullptr},
      {L"C:\\Windows", nullptr},
      {L"C:", nullptr},
      // Components of dots or blanks only.
      {L".", nullptr},
      {L"a\\.\\b", nullptr},
      {L"Vendor\\.", nullptr},
      {L"...", nullptr},
      {L"Vendor\\ \\Product", nullptr},
      // Made inside a path with a trailing blank or dot, never found again
      // at the end of one.
      {L"Vendor \\Product", nullptr},
      {L"Vendor..\\Product", nullptr},
      {L"Vendor. \\Product", nullptr},
      {L"Korvane\\KRMX 2026 \\", nullptr},
      // Characters that names may not hold, and devices.
      {L"a|b", nullptr},
      {L"what?", nullptr},
      {L"tab\there", nullptr},
      {L"Vendor\\NUL", nullptr},
      {L"con.txt", nullptr},
      {L"LPT1\\x", nullptr},
      {L"COM\u00B9", nullptr},
      {L"Vendor\\lpt\u00B3.txt", nullptr},
      {L"COM0", nullptr},
      {L"Vendor\\LPT0", nullptr},
      {L"CONIN$", nullptr},
      {L"conout$.log", nullptr},
      // The Startup folder, in any letter case and however spelled.
      {L"StartUp", nullptr},
      {L"startup\\Korvane", nullptr},
      {L"\\\\StartUp.\\", nullptr},
      {L"StartUp .", nullptr},
      {L"StartUp/Korvane", nullptr},
  };
  for (const auto& n : names) {
    std::wstring resolved = L"unchanged";
    const wchar_t* problem = ResolveStartMenuFolderName(n.name, &resolved);
    if (n.resolved == nullptr) {
      EXPECT_NE(problem, nullptr) << ktr::Narrow(n.name) << " resolved to " << ktr::Narrow(resolved);
      EXPECT_EQ(resolved, L"") << ktr::Narrow(n.name);
    } else {
      EXPECT_EQ(problem, nullptr) << ktr::Narrow(n.name) << ": " << (problem ? ktr::Narrow(problem) : "");
      EXPECT_EQ(resolved, n.resolved) << ktr::Narrow(n.name);
    }
  }
  std::wstring resolved;
  EXPECT_EQ(ResolveStartMenuFolderName(std::wstring(kLongestPath, L'n').c_str(), &resolved), nullptr);
  EXPECT_NE(ResolveStartMenuFolderName(std::wstring(kLongestPath + 1, L'n').c_str(), &resolved), nullptr)
      << "longer than a path can hold";

  EXPECT_EQ(ShortcutRevisionProblem(L"18.2"), nullptr);
  EXPECT_EQ(ShortcutRevisionProblem(L""), nullptr);
  EXPECT_NE(ShortcutRevisionProblem(L"..\\..\\x"), nullptr);
  EXPECT_NE(ShortcutRevisionProblem(L"a:b"), nullptr);
  EXPECT_NE(ShortcutRevisionProblem(L"../x"), nullptr);
}

TEST_F(StartMenu, RefusedNamesMakeNothingAnywhere) {
  std::wstring outside = ktr::ScratchFolder(L"outside");
  Create(L"\\..\\..\\..\\..\\..\\..\\..\\KtrTest\\outside", L"18.1");
  Create(L"\\KtrUnit Tools", L"..\\..\\..\\KtrEscape");
  Create(L"\\KtrUnit Tools \\Product", L"18.1");
  Create(L"KtrUnit Tools", L"18.1");  // the folder argument begins with its backslash
  // Windows reserves these as devices; Wine makes folders of them.
  for (const wchar_t* device : {L"\\KtrUnit Tools\\COM\u00B9", L"\\KtrUnit Tools\\LPT0", L"\\KtrUnit Tools\\CONOUT$"}) {
    Create(device, L"18.1");
  }
  EXPECT_TRUE(ktr::ListFiles(outside).empty());
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools"));
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools "));
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit ToolsApp 18.1.lnk"));
  ktr::RemoveTree(outside);
}

// Real names that Windows resolves to one folder below Programs are made
// there, and removed from there whole, parents included.
TEST_F(StartMenu, RealNamesAreMadeAndRemovedWhereWindowsResolvesThem) {
  const struct {
    const wchar_t* name;
    const wchar_t* made;  // below the Programs folder
  } names[] = {
      {L"KtrUnit Tools\\VELTO, Inc.\\KRMX 2026", L"\\KtrUnit Tools\\VELTO, Inc\\KRMX 2026"},
      {L"KtrUnit Tools\\Korvane\\KRMX 2026\\", L"\\KtrUnit Tools\\Korvane\\KRMX 2026"},
      {L"KtrUnit Tools\\\\Korvane\\\\KRMX 2026", L"\\KtrUnit Tools\\Korvane\\KRMX 2026"},
      {L"\\KtrUnit Tools\\Korvane.\\KRMX 2026. ", L"\\KtrUnit Tools\\Korvane\\KRMX 2026"},
      {L"KtrUnit Tools/Korvane/KRMX 2026", L"\\KtrUnit Tools\\Korvane\\KRMX 2026"},
  };
  for (const auto& n : names) {
    std::wstring folder = std::wstring(L"\\") + n.name;
    Create(folder.c_str(), L"18.2");
    EXPECT_TRUE(ktr::Exists(programs_ + n.made + L"\\App 18.2.lnk")) << ktr::Narrow(n.name);
    DeleteStartMenuShortcut(folder.c_str(), L"App", L"18.2");
    RemoveProgramsFolderIfEmpty(n.name);
    EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools")) << ktr::Narrow(n.name) << ": removed whole";
    ktr::RemoveTree(programs_ + L"\\KtrUnit Tools");
  }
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

// Folder paths of 260 characters or more: the shell cannot parse them to
// find the folder again, so such names are refused when the shortcut is
// made, deleted and its folder removed alike, and nothing is made.
TEST_F(StartMenu, FolderPathsTheShellCannotFindAgainAreRefusedAlike) {
  const std::wstring prefix = L"KtrUnit Tools\\";
  const size_t fits = kShellPathLimit - 1 - programs_.size() - 1 - prefix.size();
  for (size_t length : {fits, fits + 1}) {
    std::wstring name = prefix + std::wstring(length, L'n');
    std::wstring folder = L"\\" + name;
    ASSERT_EQ(programs_.size() + folder.size(), length == fits ? kShellPathLimit - 1 : kShellPathLimit);
    TracedCalls trace;
    Create(folder.c_str(), L"18.2");
    bool made = ktr::Exists(programs_ + folder + L"\\App 18.2.lnk");
    DeleteStartMenuShortcut(folder.c_str(), L"App", L"18.2");
    RemoveProgramsFolderIfEmpty(name.c_str());
    if (length == fits) {
      EXPECT_TRUE(made) << "259 characters\n" << Lines(trace.Events());
    } else {
      EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools")) << "260 characters";
      EXPECT_EQ(trace.EventsWith(L"the shell cannot find a folder path of 260 or more").size(), 3u) << Lines(trace.Events());
    }
    EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools")) << "removed again whole, or never made";
    ktr::RemoveTree(programs_ + L"\\KtrUnit Tools");
  }
  // Thousands of components: refused at once, nothing made, no deep stack.
  std::wstring deep = L"KtrUnit Tools";
  for (int i = 0; i < 12000; ++i) deep += L"\\d";
  Create((L"\\" + deep).c_str(), L"18.2");
  RemoveProgramsFolderIfEmpty(deep.c_str());
  EXPECT_FALSE(ktr::Exists(programs_ + L"\\KtrUnit Tools"));
}

// Nothing is made, written, deleted or removed through a link below the
// Programs folder, and each refusal is traced with its reason. Wine acts on
// a link's target where Windows acts on the link, so what is checked here
// is that what the links lead to stays as it was, whole trees compared,
// folders included.
TEST_F(StartMenu, LinksInTheStartMenuAreNeverFollowed) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const std::wstring elsewhere = ktr::ScratchFolder(L"linktarget");
  CreateDirectoryW(top.c_str(), nullptr);

  // The shortcut's folder, or a folder above it, a link to another folder,
  // which holds a shortcut of the same name: creation, deletion and removal
  // leave it.
  ktr::WriteBytes(elsewhere + L"\\App 18.2.lnk", "another product's");
  ASSERT_TRUE(ktr::MakeLink(elsewhere, top + L"\\Product"));
  {
    TracedCalls trace;
    Create(L"\\KtrUnit Tools\\Product", L"18.2");
    Create(L"\\KtrUnit Tools\\Product\\Deeper", L"18.2");
    DeleteStartMenuShortcut(L"\\KtrUnit Tools\\Product", L"App", L"18.2");
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Product");
    EXPECT_EQ(ktr::ReadBytes(elsewhere + L"\\App 18.2.lnk"), "another product's");
    EXPECT_EQ(ktr::ListTree(elsewhere), std::vector<std::wstring>{L"App 18.2.lnk"});
    EXPECT_EQ(trace.EventsWith(L"start menu: refused start-menu folder \"KtrUnit Tools\\Product\": " + top +
                               L"\\Product leads to " + elsewhere + L": it is a link, which is never followed")
                  .size(),
              3u)
        << Lines(trace.Events());
  }
  ktr::RemoveLink(top + L"\\Product");

  // A parent of the chain a link to the Startup folder: no shortcut and no
  // folder there, however deep the chain below the link.
  const std::wstring startup = programs_ + L"\\StartUp";
  const std::vector<std::wstring> before = ktr::ListTree(startup);
  ASSERT_TRUE(ktr::MakeLink(startup, top + L"\\Korvane"));
  Create(L"\\KtrUnit Tools\\Korvane", L"18.2");
  Create(L"\\KtrUnit Tools\\Korvane\\KRMX 2026", L"18.2");
  Create(L"\\KtrUnit Tools\\Korvane\\KRMX 2026\\Deeper", L"18.2");
  RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Korvane\\KRMX 2026");
  RemoveProgramsFolderIfEmpty(L"KtrUnit Tools\\Korvane");
  EXPECT_EQ(ktr::ListTree(startup), before);
  EXPECT_TRUE(ktr::Exists(startup));
  ktr::RemoveLink(top + L"\\Korvane");
  ktr::RemoveTree(elsewhere);
}

// The shortcut's own path a link (Wine shows a link to a file as that file,
// and one that leads nowhere or to itself as nothing), or a second name of
// another product's file (a hard link, which takes no privilege): nothing is
// saved over, deleted or made through it, and each refusal names its reason.
TEST_F(StartMenu, NoShortcutIsWrittenOrDeletedThroughALinkOrASecondName) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const std::wstring link = top + L"\\App 18.2.lnk";
  const std::wstring other = programs_ + L"\\KtrUnit Tools 1";
  const std::wstring otherShortcut = other + L"\\VELTO 18.2.lnk";
  const struct {
    const char* what;
    std::function<bool()> plant;
    std::wstring reason;  // in the first refusal
    std::vector<std::wstring> deletion;  // what the deletion traces
  } cases[] = {
      {"a hard link to another product's shortcut",
       [&] { return CreateHardLinkW(link.c_str(), otherShortcut.c_str(), nullptr) != FALSE; },
       L" has 2 names (hard links), so another file would be written or deleted through it", {}},
      {"a link to another product's shortcut", [&] { return ktr::MakeLink(otherShortcut, link); },
       L" leads to " + otherShortcut + L": it is a link, which is never followed", {}},
      // Wine shows a link that leads nowhere as nothing, which is then all
      // there is to delete; Windows opens the link itself, and refuses it.
      {"a link that leads nowhere", [&] { return ktr::MakeLink(other + L"\\nowhere.lnk", link); },
       L" names something that does not open (a link that leads nowhere?)", {L"shortcut delete " + link + L": absent"}},
      {"a link to itself", [&] { return ktr::MakeLink(link, link); }, L" is a link that loops, which is never followed", {}},
  };
  for (const auto& c : cases) {
    CreateDirectoryW(top.c_str(), nullptr);
    CreateDirectoryW(other.c_str(), nullptr);
    ktr::WriteBytes(otherShortcut, "another product's");
    ASSERT_TRUE(c.plant()) << c.what;
    TracedCalls trace;
    Create(L"\\KtrUnit Tools", L"18.2");
    DeleteStartMenuShortcut(L"\\KtrUnit Tools", L"App", L"18.2");
    RemoveProgramsFolderIfEmpty(L"KtrUnit Tools");
    EXPECT_EQ(ktr::ListTree(other), std::vector<std::wstring>{L"VELTO 18.2.lnk"}) << c.what;
    EXPECT_EQ(ktr::ReadBytes(otherShortcut), "another product's") << c.what;
    std::vector<std::wstring> refusals = trace.EventsWith(L"start menu: refused shortcut");
    refusals.resize(1);
    EXPECT_EQ(refusals[0], L"start menu: refused shortcut \"" + link + L"\": " + link + c.reason)
        << c.what << "\n" << Lines(trace.Events());
    EXPECT_TRUE(trace.EventsWith(L"shortcut save").empty()) << c.what;
    EXPECT_EQ(trace.EventsWith(L"shortcut delete"), c.deletion) << c.what;
    if (std::string(c.what).find("hard") != std::string::npos) {
      EXPECT_TRUE(ktr::Exists(link)) << "the second name is not deleted either";
      DeleteFileW(link.c_str());
    } else {
      ktr::RemoveLink(link);
    }
    ktr::RemoveTree(top);
    ktr::RemoveTree(other);
  }
}

// A folder of the chain a link that leads nowhere or to itself: no
// shortcut, nothing made where it leads, and the reason traced.
TEST_F(StartMenu, ALinkThatLeadsNowhereInTheChainIsRefusedWithItsReason) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const std::wstring nowhere = programs_ + L"\\KtrUnit Tools 1";
  const struct {
    const char* what;
    std::wstring target;
  } cases[] = {
      {"a link that leads nowhere", nowhere},
      {"a link to itself", top + L"\\Gone"},
  };
  for (const auto& c : cases) {
    CreateDirectoryW(top.c_str(), nullptr);
    ASSERT_TRUE(ktr::MakeLink(c.target, top + L"\\Gone")) << c.what;
    TracedCalls trace;
    Create(L"\\KtrUnit Tools\\Gone\\Product", L"18.2");
    EXPECT_FALSE(ktr::Exists(nowhere)) << c.what;
    EXPECT_TRUE(trace.EventsWith(L"shortcut save").empty()) << c.what;
    std::vector<std::wstring> refusals = trace.EventsWith(L"start menu: refused start-menu folder \"KtrUnit Tools\\Gone\\Product\": " + top + L"\\Gone ");
    EXPECT_EQ(refusals.size(), 1u) << c.what << "\n" << Lines(trace.Events());
    ktr::RemoveLink(top + L"\\Gone");
    ktr::RemoveTree(top);
    ktr::RemoveTree(nowhere);
  }
}

// The all-users Startup folder moved into the Programs folder under another
// name, as localized and redirected installations have it: its long name is
// an ordinary name to the name rules, and its short (8.3) name is another
// spelling of it. The folder itself is what is refused, by its identity, at
// creation, deletion and removal alike, and so is every folder below it.
class MovedStartupFolder {
 public:
  explicit MovedStartupFolder(const std::wstring& folder) : folder_(folder) {
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD size = sizeof(previous_);
    had_ = RegQueryValueExW(key_, L"Common Startup", nullptr, &type_, reinterpret_cast<BYTE*>(previous_), &size) ==
           ERROR_SUCCESS;
    previousSize_ = size;
    CreateDirectoryW(folder_.c_str(), nullptr);
    RegSetValueExW(key_, L"Common Startup", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder_.c_str()),
                   static_cast<DWORD>((folder_.size() + 1) * sizeof(wchar_t)));
  }
  ~MovedStartupFolder() {
    if (had_) {
      RegSetValueExW(key_, L"Common Startup", 0, type_, reinterpret_cast<const BYTE*>(previous_), previousSize_);
    } else {
      RegDeleteValueW(key_, L"Common Startup");
    }
    RegCloseKey(key_);
    ktr::RemoveTree(folder_);
  }
  MovedStartupFolder(const MovedStartupFolder&) = delete;
  MovedStartupFolder& operator=(const MovedStartupFolder&) = delete;

  std::wstring ShortName() const {
    wchar_t shortPath[MAX_PATH] = L"";
    GetShortPathNameW(folder_.c_str(), shortPath, MAX_PATH);
    std::wstring path = shortPath;
    return path.substr(path.rfind(L'\\') + 1);
  }

 private:
  static constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  std::wstring folder_;
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD type_ = REG_EXPAND_SZ;
  wchar_t previous_[MAX_PATH] = L"";
  DWORD previousSize_ = 0;
};

TEST_F(StartMenu, AStartupFolderIsRefusedAsItselfWhateverItsName) {
  for (const wchar_t* moved : {L"Autostart Programs", L"Logon Items"}) {
    const std::wstring startup = programs_ + L"\\" + moved;
    MovedStartupFolder folder(startup);
    wchar_t looked[MAX_PATH] = L"";
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, looked, CSIDL_COMMON_STARTUP, FALSE));
    ASSERT_EQ(std::wstring(looked), startup) << "the shell names the moved folder";
    const std::wstring alias = folder.ShortName();
    ASSERT_NE(alias, moved) << "an 8.3 name to try";
    for (const std::wstring& name : {alias, alias + L"\\Korvane", std::wstring(moved) + L"\\Korvane"}) {
      TracedCalls trace;
      Create((L"\\" + name).c_str(), L"18.2");
      DeleteStartMenuShortcut((L"\\" + name).c_str(), L"App", L"18.2");
      RemoveProgramsFolderIfEmpty(name.c_str());
      EXPECT_EQ(ktr::ListTree(startup), std::vector<std::wstring>{}) << ktr::Narrow(name);
      EXPECT_TRUE(ktr::Exists(startup)) << ktr::Narrow(name);
      EXPECT_EQ(trace.EventsWith(L" is the all-users Startup folder").size(), 3u)
          << ktr::Narrow(name) << ": refused at creation, deletion and removal\n" << Lines(trace.Events());
    }
  }
}

// Another product's folder named by its short (8.3) name: the name rules
// see an ordinary name, but the folder it reaches is listed under another,
// and short names are the file system's to give, so the folder configure
// reached need not be the one unconfigure reaches. Such a folder is refused
// at creation, deletion and removal alike, and stays as it was.
TEST_F(StartMenu, AFolderReachedByItsShortNameIsRefused) {
  const std::wstring other = programs_ + L"\\KtrUnit Tools 3";
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  wchar_t shortPath[MAX_PATH] = L"";
  ASSERT_GT(GetShortPathNameW(other.c_str(), shortPath, MAX_PATH), 0u);
  const std::wstring alias = std::wcsrchr(shortPath, L'\\') + 1;
  ASSERT_NE(alias, L"KtrUnit Tools 3") << "an 8.3 name to try";
  for (const std::wstring& name : {alias, alias + L"\\Product"}) {
    TracedCalls trace;
    Create((L"\\" + name).c_str(), L"18.2");
    DeleteStartMenuShortcut((L"\\" + name).c_str(), L"App", L"18.2");
    RemoveProgramsFolderIfEmpty(name.c_str());
    EXPECT_EQ(ktr::ListTree(other), std::vector<std::wstring>{}) << ktr::Narrow(name);
    EXPECT_TRUE(ktr::Exists(other)) << ktr::Narrow(name);
    EXPECT_EQ(trace.EventsWith(L"by another of its names").size(), 3u)
        << ktr::Narrow(name) << ": refused at creation, deletion and removal\n" << Lines(trace.Events());
  }
  // By its own name, in any letter case, it is the folder it names.
  Create(L"\\ktrunit tools 3", L"18.2");
  EXPECT_TRUE(ktr::Exists(other + L"\\App 18.2.lnk"));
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

// A failed lookup is the empty text: a query gets 1, a fill with room for
// the terminator 0, so that a caller looping until 0 ends. The lookup fails
// while the Programs folder is away (a lookup never creates it); the test
// moves it, so it runs only in a prefix copy of its own (ctest entry
// installsupport_programs_lookup).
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
