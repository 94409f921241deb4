#include "startmenunames.h"

#include "startmenu_fixture.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
      // Blanks before a device name's extension are dropped too: "NUL .txt"
      // opens the null device.
      {L"Vendor\\NUL .txt", nullptr},
      {L"aux  .log", nullptr},
      {L"Vendor\\com1 .x", nullptr},
      {L"Vendor\\NUL x.txt", L"\\Vendor\\NUL x.txt"},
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

}  // namespace
