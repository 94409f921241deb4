/*
 * Checks Windows release detection twice: the classifier is called directly with version numbers,
 * and the whole detection runs inside a probe program that is told which version to see. Both
 * compare strings of nine digits, one per flag. The remaining tests cover the subkey search, the
 * processor identifier and the service pack text. Several tests write to the real registry and
 * delete their keys again; a leftover HPC key would turn the server results of the other detection
 * test into HPC ones.
 */
#include "platform.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

// The digits follow the order of the list below, so "010000000" is XP and "000000010" is Windows
// 7. The tables and the probe's report use the same order, and changing it here alone would break
// the comparisons.
std::string Flags(const WindowsReleaseFlags& f) {
  std::string text;
  for (bool value : {f.isWin2000, f.isWinXP, f.isWinServer2003, f.isWinVista, f.isWinServer2008, f.isWinServer2008R2,
                     f.isHpcServer, f.isWin7, f.isWin8}) {
    text += value ? '1' : '0';
  }
  return text;
}

TEST(ClassifyWindowsRelease, VersionsAndProductTypes) {
  // Product type 1 is a workstation, 2 a domain controller and 3 a server; 2 counts as a server,
  // as the 6.0 rows show. For 5.0 the type makes no difference. A release without a flag of its
  // own, such as 10.0 or a 6.2 server, gives nine zeros.
  const struct {
    DWORD major, minor;
    BYTE type;
    const char* flags;
  } cases[] = {
      {5, 0, 1, "100000000"}, {5, 0, 3, "100000000"}, {5, 1, 1, "010000000"}, {5, 2, 1, "010000000"},
      {5, 2, 3, "001000000"}, {5, 3, 1, "000000000"}, {6, 0, 1, "000100000"}, {6, 0, 3, "000010000"},
      {6, 0, 2, "000010000"}, {6, 1, 3, "000001000"}, {6, 1, 1, "000000010"}, {6, 2, 1, "000000001"},
      {6, 2, 3, "000000000"}, {6, 3, 1, "000000000"}, {10, 0, 1, "000000000"}, {4, 0, 1, "000000000"},
  };
  for (const auto& c : cases) {
    // A new struct for each row, so a flag set by one row cannot show up in the next.
    WindowsReleaseFlags flags;
    ClassifyWindowsRelease(c.major, c.minor, c.type, &flags);
    EXPECT_EQ(Flags(flags), c.flags) << c.major << "." << c.minor << " type " << int(c.type);
  }
  WindowsReleaseFlags flags;
  ClassifyWindowsRelease(6, 1, 1, &flags);
  EXPECT_TRUE(isWin7(flags));
  EXPECT_FALSE(isWinServer2008R2(flags));
}

// The version Wine reports to one program is set per executable name; the
// probe reports DetectWindowsRelease's flags and the version and product
// type it was given. GetProductInfo is fixed on this platform, so the HPC
// case is reached through the subkey search only.
struct Probed {
  std::string flags;
  std::string reported;  // "major.minor type"
};

Probed Probe(const wchar_t* version) {
  std::wstring folder = ktr::ScratchFolder(L"platform");
  std::wstring exe = folder + L"\\rootprobe.exe";
  CopyFileW(ktr::SampleTool(L"rootprobe.exe").c_str(), exe.c_str(), FALSE);
  std::wstring key = L"Software\\Wine\\AppDefaults\\rootprobe.exe";
  // The setting is looked up by executable name, so it has to be in place before the copy starts
  // and is deleted once the run is over.
  ktr::SetString(HKEY_CURRENT_USER, key, L"Version", version);
  // A failed run is recorded without leaving the function, so the key is still deleted.
  EXPECT_TRUE(ktr::RunTree(L"\"" + exe + L"\"").treeEnded);
  ktr::DeleteKeyTree(HKEY_CURRENT_USER, key);
  std::string report = ktr::ReadBytes(exe + L".txt");
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(report.substr(start, end - start));
  }
  // A short report is padded with empty strings, which keeps the two reads below within the
  // vector.
  lines.resize(9);
  return {lines[6], lines[8]};
}

// The flags a reported version and product type call for (no HPC subkey).
std::string FlagsFor(const std::string& reported) {
  // The expected flags are written out and not taken from ClassifyWindowsRelease, so a mistake
  // there cannot appear on both sides.
  const struct {
    const char* reported;
    const char* flags;
  } table[] = {{"5.0 1", "100000000"}, {"5.1 1", "010000000"}, {"5.2 1", "010000000"}, {"5.2 3", "001000000"},
               {"5.2 2", "001000000"}, {"6.0 1", "000100000"}, {"6.0 3", "000010000"}, {"6.1 3", "000001000"},
               {"6.1 1", "000000010"}, {"6.2 1", "000000001"}, {"6.2 3", "000000000"}};
  for (const auto& row : table) {
    if (reported == row.reported) return row.flags;
  }
  // This text equals no flag string, so an unlisted version fails the comparison and shows up in
  // its message.
  return "unexpected report " + reported;
}

TEST(DetectWindowsRelease, EveryVersionThePlatformCanReport) {
  // Wine 8 reports 6.1 as a server for "win7" and as a workstation for
  // "win2008r2", so each row is judged by what was reported.
  const struct {
    const wchar_t* setting;
    const char* version;
  } cases[] = {{L"win2k", "5.0"}, {L"winxp", "5.1"},  {L"win2003", "5.2"},   {L"vista", "6.0"},
               {L"win2008", "6.0"}, {L"win7", "6.1"}, {L"win2008r2", "6.1"}, {L"win8", "6.2"},
               {L"win10", "6.2"}};  // the manifest knows no later release
  for (const auto& c : cases) {
    Probed probed = Probe(c.setting);
    // The first three characters are major.minor; the product type after the blank is left to
    // FlagsFor.
    EXPECT_EQ(probed.reported.substr(0, 3), c.version) << ktr::Narrow(c.setting);
    EXPECT_EQ(probed.flags, FlagsFor(probed.reported)) << ktr::Narrow(c.setting) << " reported " << probed.reported;
  }
}

TEST(DetectWindowsRelease, HpcServersThroughTheSubkeySearch) {
  std::wstring hpc = L"SOFTWARE\\Microsoft\\KtrHpcPack";
  ktr::SetString(HKEY_LOCAL_MACHINE, hpc, L"Marker", L"1");
  int servers = 0;
  for (const wchar_t* setting : {L"win2008", L"win7", L"win2008r2"}) {
    Probed probed = Probe(setting);
    // The last character of the report is the product type, and anything but 1 is a server.
    bool server = probed.reported.back() != '1';
    servers += server ? 1 : 0;
    // On a server the HPC flag replaces the 2008 or 2008 R2 flag instead of joining it; a
    // workstation keeps its usual flags despite the subkey.
    EXPECT_EQ(probed.flags, server ? "000000100" : FlagsFor(probed.reported))
        << ktr::Narrow(setting) << " reported " << probed.reported;
  }
  // Without this count the loop would also pass if every setting reported a workstation and the
  // HPC case were never reached.
  EXPECT_EQ(servers, 2) << "a 6.0 and a 6.1 server";
  ktr::DeleteKeyTree(HKEY_LOCAL_MACHINE, hpc);
}

TEST(SubkeyNameContains, LetterCaseAndMissingKeys) {
  std::wstring base = L"SOFTWARE\\KtrSubkeys";
  ktr::SetString(HKEY_LOCAL_MACHINE, base + L"\\Alpha HPC Beta", L"x", L"1");
  ktr::SetString(HKEY_LOCAL_MACHINE, base + L"\\caf\u00e9", L"x", L"1");
  EXPECT_TRUE(SubkeyNameContains(base.c_str(), L"hpc", true));
  EXPECT_TRUE(SubkeyNameContains(base.c_str(), L"HpC", true));
  EXPECT_TRUE(SubkeyNameContains(base.c_str(), L"CAF\u00e9", true));
  EXPECT_FALSE(SubkeyNameContains(base.c_str(), L"CAF\u00c9", true)) << "accented letters keep their case";
  EXPECT_FALSE(SubkeyNameContains(base.c_str(), L"gamma", true));
  EXPECT_FALSE(SubkeyNameContains(L"SOFTWARE\\KtrNoSuchKey", L"a", true));
  // Searching below a missing key must not create it.
  EXPECT_FALSE(ktr::KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KtrNoSuchKey"));
  ktr::DeleteKeyTree(HKEY_LOCAL_MACHINE, base);
}

TEST(IsProcessor64Bit, IdentifierWords) {
  // Any of the words Intel64, AMD64 and EM64T makes the processor 64-bit, in exactly this letter
  // case: "amd64" does not count. An unset variable gives false.
  const struct {
    const wchar_t* identifier;
    bool is64;
  } cases[] = {
      {L"Intel64 Family 6 Model 85 Stepping 7, GenuineIntel", true},
      {L"AMD64 Family 23 Model 49 Stepping 0, AuthenticAMD", true},
      {L"EM64T Family 15 Model 4 Stepping 1, GenuineIntel", true},
      {L"x86 Family 6 Model 15 Stepping 11, GenuineIntel", false},
      {L"amd64 family 23", false},
  };
  for (const auto& c : cases) {
    ktr::ScopedEnv identifier(L"PROCESSOR_IDENTIFIER", c.identifier);
    EXPECT_EQ(IsProcessor64Bit(), c.is64) << ktr::Narrow(c.identifier);
  }
  ktr::ScopedEnv unset(L"PROCESSOR_IDENTIFIER", nullptr);
  EXPECT_FALSE(IsProcessor64Bit());
}

TEST(GetServicePackText, OwnedCopyOfTheReportedText) {
  OSVERSIONINFOEXW version = {};
  // GetVersionExW tells the extended structure from the shorter one by this size, so it must be
  // set before the call.
  version.dwOSVersionInfoSize = sizeof(version);
  GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
  OwnedString holder;
  wchar_t* text = GetServicePackText(&holder);
  // The text belongs to the holder, so the returned pointer is good only as long as the holder
  // keeps it.
  EXPECT_EQ(text, holder.get());
  EXPECT_STREQ(text, version.szCSDVersion);
}

}  // namespace
