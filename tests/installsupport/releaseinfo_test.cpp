#include "releaseinfo.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <thread>
#include <vector>

namespace {

TEST(ReleaseInformation, KeyValueRules) {
  const struct {
    std::string text;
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
      // The key is looked for in every byte: a NUL before it, or between
      // it and its quotes, hides nothing.
      {std::string("<\0x/> <a startMenuFolderName=\"After\"/>", 38), "startMenuFolderName", 6, L"After"},
      {std::string("startMenuFolderName\0=\"Q\"", 25), "startMenuFolderName", 2, L"Q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadKeyFromBytes(c.text.data(), c.text.size(), c.key, nullptr, 0), c.result) << c.text;
    OwnedString buffer = AllocateString(static_cast<size_t>(c.result) + 4);
    for (int i = 0; i < c.result + 4; ++i) buffer[i] = L'#';
    EXPECT_EQ(ReadKeyFromBytes(c.text.data(), c.text.size(), c.key, buffer.get(), c.result), c.result) << c.text;
    EXPECT_STREQ(buffer.get(), c.value) << c.text;
    EXPECT_STREQ(ValueOfKey(c.text.data(), c.text.size(), c.key).get(), c.value) << c.text;
  }
}

TEST(ReleaseInformation, FillIsCutToTheBuffer) {
  const std::string text = "<a startMenuFolderName=\"Vendor\xf0\x9f\x98\x80X\"/>";  // an emoji: two UTF-16 units
  wchar_t buffer[17];
  const struct {
    int capacity;
    const wchar_t* value;
  } cases[] = {{1, L""}, {4, L"Ven"}, {7, L"Vendor"}, {8, L"Vendor"}, {9, L"Vendor\U0001F600"}, {16, L"Vendor\U0001F600X"}};
  for (const auto& c : cases) {
    std::wmemset(buffer, L'#', 17);
    EXPECT_EQ(ReadKeyFromBytes(text.data(), text.size(), "startMenuFolderName", buffer, c.capacity), 12);
    EXPECT_STREQ(buffer, c.value) << c.capacity << ": no half of a surrogate pair is left";
    EXPECT_EQ(buffer[c.capacity], L'#') << "nothing written past the capacity";
  }
}

// The local file lies beside the test executable. The two calls of the
// public form read the file twice: a value that grows between them is cut
// to the size the query reported.
TEST(ReleaseInformation, FileThatGrowsBetweenTheTwoCallsIsCutNotOverrun) {
  std::wstring folder = ktr::ModuleFolder();
  std::wstring file = folder + L"\\relinfo.xml";
  ktr::WriteBytes(file, "<r startMenuShortcutAppendRevision=\"18.2\"/>");
  int size = ReadLocalShortcutRevision(nullptr);
  ASSERT_EQ(size, 5);
  ktr::WriteBytes(file, "<r startMenuShortcutAppendRevision=\"" + std::string(200000, 'r') + "\"/>");
  std::vector<wchar_t> buffer(static_cast<size_t>(size) + 64, L'#');
  wchar_t* target = buffer.data();
  EXPECT_EQ(ReadLocalShortcutRevision(&target), 200001);
  EXPECT_STREQ(buffer.data(), L"rrrr");
  EXPECT_EQ(buffer[static_cast<size_t>(size)], L'#') << "nothing written past the buffer";

  // And shrinks: the shorter value is written whole.
  ktr::WriteBytes(file, "<r startMenuShortcutAppendRevision=\"ab\"/>");
  EXPECT_EQ(ReadLocalShortcutRevision(&target), 3);
  EXPECT_STREQ(buffer.data(), L"ab");

  // The programs' form takes the size and the text from one read.
  EXPECT_STREQ(QueryLocalShortcutRevision().get(), L"ab");
  DeleteFileW(file.c_str());
  EXPECT_STREQ(QueryLocalShortcutRevision().get(), L"");
}

TEST(ReleaseInformation, FillWithoutAQueryWritesOnlyTheTerminator) {
  std::wstring file = ktr::ModuleFolder() + L"\\relinfo.xml";
  ktr::WriteBytes(file, "<r startMenuShortcutAppendRevision=\"18.2\"/>");
  std::thread other([] {
    wchar_t buffer[8] = L"#######";
    wchar_t* target = buffer;
    EXPECT_EQ(ReadLocalShortcutRevision(&target), 5);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(buffer[1], L'#');
  });
  other.join();
  DeleteFileW(file.c_str());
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
  wchar_t buffer[16] = L"stale";
  EXPECT_EQ(ReadReleaseRoot(nullptr, 0), 0);
  EXPECT_EQ(ReadReleaseRoot(buffer, 16), 0);
  EXPECT_STREQ(buffer, L"") << "an unset variable empties the buffer";
  wcscpy(buffer, L"keep");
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
