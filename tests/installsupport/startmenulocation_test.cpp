#include "startmenulocation.h"
#include "startmenunames.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>

namespace {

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
// A second name is deleted (only that name goes: the file stays with its
// other name), never written through.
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
       L" has 2 names (hard links), so another file would be written through it", {L"shortcut delete " + link + L": ok"}},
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
      EXPECT_FALSE(ktr::Exists(link)) << "the second name is deleted, the file stays with its other name";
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

// A Startup folder set elsewhere, as localized and redirected installations
// have it, and as a user may set their own (User Shell Folders, which the
// shell reads first): the all-users one in HKLM, the user's in HKCU. The
// folder is made unless asked not to, and removed again with the setting.
class MovedStartupFolder {
 public:
  MovedStartupFolder(HKEY root, const wchar_t* value, const std::wstring& folder, bool make = true)
      : value_(value), folder_(folder), made_(make) {
    RegCreateKeyExW(root, kShellFolders, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD size = sizeof(previous_);
    had_ = RegQueryValueExW(key_, value_, nullptr, &type_, reinterpret_cast<BYTE*>(previous_), &size) == ERROR_SUCCESS;
    previousSize_ = size;
    if (made_) CreateDirectoryW(folder_.c_str(), nullptr);
    RegSetValueExW(key_, value_, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder_.c_str()),
                   static_cast<DWORD>((folder_.size() + 1) * sizeof(wchar_t)));
  }
  ~MovedStartupFolder() {
    if (had_) {
      RegSetValueExW(key_, value_, 0, type_, reinterpret_cast<const BYTE*>(previous_), previousSize_);
    } else {
      RegDeleteValueW(key_, value_);
    }
    RegCloseKey(key_);
    if (made_) ktr::RemoveTree(folder_);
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
  const wchar_t* value_;
  std::wstring folder_;
  bool made_;
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD type_ = REG_EXPAND_SZ;
  wchar_t previous_[MAX_PATH] = L"";
  DWORD previousSize_ = 0;
};

// Either Startup folder moved into the Programs folder under another name:
// its long name is an ordinary name to the name rules, and its short (8.3)
// name is another spelling of it. The folder itself is what is refused, by
// its identity, at creation, deletion and removal alike, and so is every
// folder below it.
TEST_F(StartMenu, AStartupFolderIsRefusedAsItselfWhateverItsName) {
  const struct {
    HKEY root;
    const wchar_t* value;
    int id;
    const wchar_t* label;
  } startups[] = {
      {HKEY_LOCAL_MACHINE, L"Common Startup", CSIDL_COMMON_STARTUP, L" is the all-users Startup folder"},
      {HKEY_CURRENT_USER, L"Startup", CSIDL_STARTUP, L" is this user's Startup folder"},
  };
  for (const auto& s : startups) {
    for (const wchar_t* moved : {L"Autostart Programs", L"Logon Items"}) {
      const std::wstring startup = programs_ + L"\\" + moved;
      MovedStartupFolder folder(s.root, s.value, startup);
      wchar_t looked[MAX_PATH] = L"";
      ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, looked, s.id, FALSE));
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
        EXPECT_EQ(trace.EventsWith(s.label).size(), 3u)
            << ktr::Narrow(name) << ": refused at creation, deletion and removal\n" << Lines(trace.Events());
      }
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

// A Startup folder set to a folder that is not there yet (the shell makes
// it when it is first used): the folder the shortcut would go into is
// refused before it is made, by the path Windows resolves the setting to
// (another spelling of it included), and so is the Programs folder itself
// when a Startup folder is set to it and the folder name is empty. Nothing
// is made (folders made on the way are removed again) and no shortcut is
// saved; a Startup folder there, made by the shell since, is refused by
// its identity at the deletion and removal.
TEST_F(StartMenu, AStartupFolderThatIsNotThereYetIsRefusedBeforeItIsMade) {
  const std::wstring top = programs_ + L"\\KtrUnit Tools";
  const struct {
    const char* what;
    HKEY root;
    const wchar_t* value;
    std::wstring setting;      // the Startup folder as set
    const wchar_t* folder;     // the folder argument
    std::wstring refusal;      // in each refusal
  } cases[] = {
      {"this user's Startup folder", HKEY_CURRENT_USER, L"Startup", top + L"\\Korvane\\KRMX 2026",
       L"\\KtrUnit Tools\\Korvane\\KRMX 2026", top + L"\\Korvane\\KRMX 2026 would be this user's Startup folder"},
      {"the all-users Startup folder", HKEY_LOCAL_MACHINE, L"Common Startup", top + L"\\Korvane",
       L"\\KtrUnit Tools\\Korvane\\KRMX 2026", top + L"\\Korvane would be the all-users Startup folder"},
      {"this user's Startup folder spelled otherwise", HKEY_CURRENT_USER, L"Startup",
       programs_ + L"/KtrUnit Tools/Other/../Korvane/KRMX 2026/", L"\\KtrUnit Tools\\Korvane\\KRMX 2026",
       top + L"\\Korvane\\KRMX 2026 would be this user's Startup folder"},
      {"this user's Startup folder set to the Programs folder, and no folder name", HKEY_CURRENT_USER, L"Startup",
       programs_, L"", programs_ + L" is this user's Startup folder"},
  };
  for (const auto& c : cases) {
    MovedStartupFolder startup(c.root, c.value, c.setting, false);
    const std::vector<std::wstring> programsBefore = ktr::ListFiles(programs_);
    {
      TracedCalls trace;
      Create(c.folder, L"18.2");
      EXPECT_FALSE(ktr::Exists(top)) << c.what << ": nothing is made\n" << Lines(trace.Events());
      EXPECT_EQ(ktr::ListFiles(programs_), programsBefore) << c.what;
      EXPECT_TRUE(trace.EventsWith(L"shortcut save").empty()) << c.what << "\n" << Lines(trace.Events());
      EXPECT_EQ(trace.EventsWith(c.refusal).size(), 1u) << c.what << "\n" << Lines(trace.Events());
    }
    if (c.folder[0] == L'\0') continue;
    // Made since by the shell, with a shortcut of ours in it: refused as
    // itself, by its identity.
    std::wstring made = programs_ + c.folder;
    CreateFolderChain(made.c_str());
    ktr::WriteBytes(made + L"\\App 18.2.lnk", "x");
    {
      TracedCalls trace;
      DeleteStartMenuShortcut(c.folder, L"App", L"18.2");
      RemoveProgramsFolderIfEmpty(c.folder + 1);
      EXPECT_TRUE(ktr::Exists(made + L"\\App 18.2.lnk")) << c.what;
      std::wstring label = c.refusal.substr(c.refusal.find(L" would be ") + 10);
      EXPECT_EQ(trace.EventsWith(L" is " + label).size(), 2u) << c.what << "\n" << Lines(trace.Events());
    }
    ktr::RemoveTree(top);
  }
}

TEST_F(StartMenu, TheStartupFolderGetsNoShortcut) {
  const std::wstring startup = programs_ + L"\\StartUp";
  std::vector<std::wstring> before = ktr::ListFiles(startup);
  Create(L"\\StartUp", L"18.1");
  Create(L"\\startup", L"");
  EXPECT_EQ(ktr::ListFiles(startup), before);
}

}  // namespace
