#include "toolpaths.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// ToolFolderProblem answers null for a usable folder and a problem otherwise; the table checks
// only which of the two comes back, not the wording. The wording is checked through
// ReadNetFramework4Folder below.
TEST(ToolFolderProblem, FullPathOnALocalDriveHoldingOnlyPathCharacters) {
  const struct {
    const wchar_t* path;
    bool usable;
  } cases[] = {
      {L"C:\\Windows", true},
      {L"c:/Windows", true},
      {L"C:\\", true},
      {L"\\\\?\\C:\\x", true},
      {L"\\\\?\\C:\\Windows\\", true},
      {L"C:\\Program Files (x86)\\Korvane; v2 & more,'x'", true},
      {L"C:\\Win&dows^", true},  // no shell reads the line: & and ^ are plain characters
      {L"", false},
      {L"\\", false},
      {L"\\Windows", false},
      {L"Windows", false},
      {L"C:", false},
      {L"C:Windows", false},
      {L"\\\\", false},
      {L"\\\\\\server", false},
      {L"1:\\x", false},
      {L"\\\\?\\", false},
      {L"\\\\?\\Windows", false},
      {L"\\\\?\\C:", false},
      // Shares and device paths lead off the local drives.
      {L"\\\\server\\share", false},
      {L"//server/share", false},
      {L"\\\\?\\UNC\\server\\share", false},
      {L"\\\\?\\UNC\\", false},
      {L"\\\\.\\C:\\Windows", false},
      {L"\\\\.\\pipe\\x", false},
      {L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share", false},
      {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x", false},
      // A quote would end the quoted tool path and start what follows it.
      {L"C:\\x\\planted.exe\" x", false},
      {L"C:\\windows\\system32\\cmd.exe\" /c echo planted& rem ", false},
      {L"\\\\?\\C:\\Win\"dows", false},
      {L"C:\\Win<dows", false},
      {L"C:\\Win>dows", false},
      {L"C:\\Win|dows", false},
      {L"C:\\Win?dows", false},
      {L"C:\\Win*dows", false},
      {L"C:\\Win\tdows", false},
      {L"C:\\Windows\r\n", false},
      {L"C:\\Windows:stream", false},
  };
  // Both sides are booleans, so a case fails when a bad path passes and also when a good one is
  // refused. The path itself is printed, as the loop gives no other hint which row failed.
  for (const auto& c : cases) EXPECT_EQ(ToolFolderProblem(c.path) == nullptr, c.usable) << ktr::Narrow(c.path);
}

// The drive-type check names a drive by its root with its backslash ("X:\\"),
// as GetDriveTypeW requires: Windows answers "X:" with DRIVE_NO_ROOT_DIR, so
// a check that asked about "X:" took a network drive for a local one. Wine
// answers "X:" as it answers "X:\\", and this prefix has no network drive,
// so the system's answer is stood in for as Windows gives it: this test
// program's own calls of GetDriveTypeW (its import table) go to one that
// knows X: as a network drive by its root alone, while the object lives.
class DriveTypeAsWindowsAnswers {
 public:
  DriveTypeAsWindowsAnswers() {
    real_ = reinterpret_cast<GetDriveType>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetDriveTypeW")));
    patched_ = Patch(reinterpret_cast<void*>(real_), reinterpret_cast<void*>(&Answer));
  }
  ~DriveTypeAsWindowsAnswers() { Patch(reinterpret_cast<void*>(&Answer), reinterpret_cast<void*>(real_)); }
  DriveTypeAsWindowsAnswers(const DriveTypeAsWindowsAnswers&) = delete;
  DriveTypeAsWindowsAnswers& operator=(const DriveTypeAsWindowsAnswers&) = delete;
  bool Patched() const { return patched_; }

 private:
  using GetDriveType = UINT(WINAPI*)(const wchar_t*);
  static GetDriveType real_;

  static UINT WINAPI Answer(const wchar_t* root) {
    if (root != nullptr && (root[0] == L'X' || root[0] == L'x') && root[1] == L':') {
      return root[2] == L'\\' && root[3] == L'\0' ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
    }
    return real_(root);
  }

  // Every import-table entry of this program that holds `from` gets `to`.
  static bool Patch(void* from, void* to) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    bool patched = false;
    for (auto* module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); module->Name != 0;
         ++module) {
      for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + module->FirstThunk); thunk->u1.Function != 0; ++thunk) {
        if (reinterpret_cast<void*>(thunk->u1.Function) != from) continue;
        DWORD protection = 0;
        VirtualProtect(&thunk->u1.Function, sizeof(thunk->u1.Function), PAGE_READWRITE, &protection);
        thunk->u1.Function = reinterpret_cast<decltype(thunk->u1.Function)>(to);
        VirtualProtect(&thunk->u1.Function, sizeof(thunk->u1.Function), protection, &protection);
        patched = true;
      }
    }
    return patched;
  }

  bool patched_ = false;
};
DriveTypeAsWindowsAnswers::GetDriveType DriveTypeAsWindowsAnswers::real_ = nullptr;

TEST(ToolFolderProblem, ANetworkDriveIsToldByItsRoot) {
  DriveTypeAsWindowsAnswers answers;
  ASSERT_TRUE(answers.Patched()) << "no import of GetDriveTypeW to stand in for";
  ASSERT_EQ(GetDriveTypeW(L"X:\\"), static_cast<UINT>(DRIVE_REMOTE));
  for (const wchar_t* path : {L"X:\\Framework", L"x:/Framework", L"\\\\?\\X:\\Framework", L"X:\\"}) {
    const wchar_t* problem = ToolFolderProblem(path);
    EXPECT_STREQ(problem != nullptr ? problem : L"(usable)", L"it is on a network drive") << ktr::Narrow(path);
  }
  EXPECT_EQ(ToolFolderProblem(L"C:\\Windows"), nullptr);
}

// The system's own folder, whatever the environment says, with no trailing
// separator.
TEST(SystemWindowsFolder, TheSystemsFolderWhateverTheEnvironmentSays) {
  // The expected folder is read before the environment is changed, straight from the system call.
  wchar_t system[MAX_PATH + 1] = L"";
  ASSERT_GT(GetSystemWindowsDirectoryW(system, MAX_PATH + 1), 0u);
  // Both variables name folders that differ from the real one, so a lookup through either would
  // fail the comparison below. The destructors put the old values back when the test ends.
  ktr::ScopedEnv winDir(L"WinDir", L"C:\\KtrTest\\planted");
  ktr::ScopedEnv systemRoot(L"SystemRoot", L"\\\\evil\\share");
  OwnedString folder = SystemWindowsFolder();
  ASSERT_TRUE(folder);
  // Compared without case, as Windows paths ignore it.
  EXPECT_EQ(_wcsicmp(folder.get(), system), 0) << ktr::Narrow(folder.get());
  EXPECT_NE(folder[std::wcslen(folder.get()) - 1], L'\\');
  EXPECT_EQ(ToolFolderProblem(folder.get()), nullptr);
}

TEST(ReadNetFramework4Folder, UsableInstallPathWithOneTrailingSeparatorDropped) {
  // The key above Client, kept apart because the last step deletes from here down.
  const std::wstring setup = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4";
  const struct {
    const wchar_t* installPath;
    const wchar_t* folder;  // null: none
    const wchar_t* whyNot;  // then the reason traced, after the quoted value
  } cases[] = {
      {L"C:\\Framework\\", L"C:\\Framework", nullptr},
      {L"C:\\Framework", L"C:\\Framework", nullptr},
      {L"\\\\?\\C:\\Framework\\", L"\\\\?\\C:\\Framework", nullptr},
      {L"", nullptr, L"it is empty"},
      {L"\\", nullptr, L"it is not a full path on a drive"},
      {L"Framework\\", nullptr, L"it is not a full path on a drive"},
      {L"\\Framework", nullptr, L"it is not a full path on a drive"},
      {L"C:\\x\\planted.exe\" x", nullptr, L"it holds a character that no path can hold"},
      {L"C:\\windows\\system32\\cmd.exe\" /c echo planted& rem ", nullptr, L"it holds a character that no path can hold"},
      {L"C:\\Frame|work\\", nullptr, L"it holds a character that no path can hold"},
      // A share or a device path is never an installed framework.
      {L"\\\\evil\\share\\", nullptr, L"it names a share"},
      {L"//evil/share/Framework", nullptr, L"it names a share"},
      {L"\\\\?\\UNC\\evil\\share\\", nullptr, L"it names a share"},
      {L"\\\\.\\C:\\Framework\\", nullptr, L"it is a device path"},
      {L"\\\\.\\pipe\\Framework", nullptr, L"it is a device path"},
      {L"\\\\?\\GLOBALROOT\\Device\\Mup\\evil\\share", nullptr, L"it is a device path"},
  };
  for (const auto& c : cases) {
    // Each round overwrites the same InstallPath value, so the cases need no cleaning up between
    // them.
    ktr::SetString(HKEY_LOCAL_MACHINE, setup + L"\\Client", L"InstallPath", c.installPath);
    std::wstring whyNot;
    OwnedString folder = ReadNetFramework4Folder(&whyNot);
    if (c.folder == nullptr) {
      EXPECT_FALSE(folder) << ktr::Narrow(c.installPath);
      EXPECT_EQ(whyNot, L"\"" + std::wstring(c.installPath) + L"\" refused: " + c.whyNot);
    } else {
      ASSERT_TRUE(folder) << ktr::Narrow(c.installPath);
      EXPECT_STREQ(folder.get(), c.folder);
    }
  }
  // Not there at all: "not found", told apart from a value that is refused.
  ktr::DeleteKeyTree(HKEY_LOCAL_MACHINE, setup);
  // A fresh string, so the text checked below can only come from this call.
  std::wstring whyNot;
  EXPECT_FALSE(ReadNetFramework4Folder(&whyNot));
  EXPECT_EQ(whyNot, L"not found");
}

}  // namespace
