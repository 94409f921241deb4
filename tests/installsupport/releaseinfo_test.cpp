#include "releaseinfo.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseInformation, KeyValueRules) {
  const struct {
    const char* text;
    const char* key;
    int result;
    const wchar_t* value;
  } cases[] = {
      {"<a startMenuFolderName=\"First\"/><b startMenuFolderName=\"Second\"/>", "startMenuFolderName", 6, L"First"},
      {"<x MystartMenuFolderNameLong value=\"Inner\"/>", "startMenuFolderName", 6, L"Inner"},
      {"<a startMenuFolderName=\"Gr\xc3\xbc\xc3\x9f\"/>", "startMenuFolderName", 7, L"Gr\u00fc\u00df"},
      {"<a startMenuFolderName=\"\"/>", "startMenuFolderName", 1, L""},
      {"<a startMenuFolderName=\"never closed", "startMenuFolderName", 1, L""},
      {"<a startMenuFolderName/>", "startMenuFolderName", 1, L""},
      {"<a other=\"x\"/>", "startMenuFolderName", 1, L""},
      {"<a startmenufoldername=\"case\"/>", "startMenuFolderName", 1, L""},
      {"startMenuShortcutAppendRevision value=\"18.2\"", "startMenuShortcutAppendRevision", 5, L"18.2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadKeyFromBytes(c.text, c.key, nullptr), c.result) << c.text;
    OwnedString buffer = AllocateString(static_cast<size_t>(c.result) + 4);
    for (int i = 0; i < c.result + 4; ++i) buffer[i] = L'#';
    wchar_t* target = buffer.get();
    EXPECT_EQ(ReadKeyFromBytes(c.text, c.key, &target), c.result) << c.text;
    EXPECT_STREQ(buffer.get(), c.value) << c.text;
  }
}

TEST(ReleaseInformation, ConstantsBySizeQuery) {
  wchar_t buffer[8] = L"zzzzzzz";
  EXPECT_EQ(GetReleaseNumber(nullptr, 0), 4);
  EXPECT_EQ(GetReleaseNumber(buffer, 3), 4);
  EXPECT_STREQ(buffer, L"zzzzzzz");
  EXPECT_EQ(GetReleaseNumber(buffer, 4), 0);
  EXPECT_STREQ(buffer, L"182");
  EXPECT_EQ(GetReleaseTag(buffer, 4), 5);
  EXPECT_EQ(GetReleaseTag(buffer, 5), 0);
  EXPECT_STREQ(buffer, L"v182");
  EXPECT_STREQ(ReleaseRootVariableName().get(), L"KTR_ROOT182");
}

TEST(ReleaseInformation, DvdMarkerFirstWordAtMostNineCharacters) {
  std::wstring folder = ktr::ScratchFolder(L"dvd");
  wchar_t word[16];
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), nullptr, 0), 1) << "a missing marker is an empty word";
  ktr::WriteBytes(folder + L"\\182-1.dvd", "  DISC1 more words\n");
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), nullptr, 0), 6);
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), word, 6), 0);
  EXPECT_STREQ(word, L"DISC1");
  ktr::WriteBytes(folder + L"\\182-1.dvd", "ABCDEFGHIJKLMNOP\n");
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), word, 16), 0);
  EXPECT_STREQ(word, L"ABCDEFGHI") << "a longer word is cut to nine characters";
  ktr::RemoveTree(folder);
}

TEST(ReleaseInformation, ReleaseRootFromTheEnvironment) {
  ktr::ScopedEnv unset(L"KTR_ROOT182", nullptr);
  wchar_t buffer[16] = L"keep";
  EXPECT_EQ(ReadReleaseRoot(nullptr, 0), 0);
  ktr::ScopedEnv set(L"KTR_ROOT182", L"C:\\Apps");
  EXPECT_EQ(ReadReleaseRoot(nullptr, 0), 8);
  EXPECT_EQ(ReadReleaseRoot(buffer, 7), 8);
  EXPECT_STREQ(buffer, L"keep");
  EXPECT_EQ(ReadReleaseRoot(buffer, 8), 0);
  EXPECT_STREQ(buffer, L"C:\\Apps");
}

TEST(ReleaseInformation, FilesAreFoundFromTheExecutablesPlace) {
  // rootprobe at <root>\a\b\c\d\rootprobe.exe reads the global file below
  // the root and the local one beside itself.
  std::wstring root = ktr::ScratchFolder(L"relinfo");
  std::wstring bin = root + L"\\a\\b\\c\\d";
  CreateFolderChain(bin.c_str());
  CreateFolderChain((root + L"\\commonfiles\\globalsettings").c_str());
  ktr::WriteBytes(root + L"\\commonfiles\\globalsettings\\relinfo.xml",
                  "<r startMenuFolderName=\"Vendor\\Product\" startMenuShortcutAppendRevision=\"18.2\"/>");
  ktr::WriteBytes(bin + L"\\relinfo.xml", "<r startMenuShortcutAppendRevision=\"local\"/>");
  CopyFileW(ktr::SampleTool(L"rootprobe.exe").c_str(), (bin + L"\\rootprobe.exe").c_str(), FALSE);
  ASSERT_TRUE(ktr::RunTree(L"\"" + bin + L"\\rootprobe.exe\"").treeEnded);
  std::string report = ktr::ReadBytes(bin + L"\\rootprobe.exe.txt");
  EXPECT_NE(report.find("\nVendor\\Product\n18.2\nlocal\n"), std::string::npos) << report;
  ktr::RemoveTree(root);
}

}  // namespace
