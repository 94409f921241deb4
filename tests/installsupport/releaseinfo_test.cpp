#include "folderchain.h"
#include "releaseinfo.h"
#include "releaseinfo_internal.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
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

// The local file lies beside the test executable. The contract is one
// query, then one fill, on the same thread: every way of breaking it must
// leave the caller's buffer terminated and untouched past the size the
// caller could know of. Each case makes its calls on a fresh thread and
// fills a buffer of `allocated` characters followed by guard characters.
TEST(ReleaseInformation, FillIsBoundByTheQueryOfItsOwnThreadAndSpendsIt) {
  const std::wstring file = ktr::ModuleFolder() + L"\\relinfo.xml";
  const std::string small = "<r startMenuShortcutAppendRevision=\"18.2\"/>";
  const std::string large = "<r startMenuShortcutAppendRevision=\"" + std::string(300, 'r') + "\"/>";
  const std::string longer = "<r startMenuShortcutAppendRevision=\"" + std::string(200000, 'r') + "\"/>";
  const std::string shorter = "<r startMenuShortcutAppendRevision=\"ab\"/>";
  auto write = [&](const std::string& text) { ktr::WriteBytes(file, text); };
  auto query = [] { return ReadLocalShortcutRevision(nullptr); };
  struct Case {
    const char* name;
    std::function<void()> before;  // on the case's own thread, before the fill
    std::string fileAtFill;
    int allocated;           // the buffer's characters, guards follow
    int result;              // of the fill
    const wchar_t* value;    // what the buffer holds then
  };
  const Case cases[] = {
      {"fresh thread, no query: only the terminator", [] {}, small, 1, 5, L""},
      {"query, then fill", [&] { write(small); ASSERT_EQ(query(), 5); }, small, 5, 5, L"18.2"},
      {"the file grows between query and fill: cut to the query",
       [&] { write(small); ASSERT_EQ(query(), 5); }, longer, 5, 200001, L"rrrr"},
      {"the file shrinks: the shorter value whole", [&] { write(small); ASSERT_EQ(query(), 5); }, shorter, 5, 3, L"ab"},
      {"a larger earlier query spent by its fill, then a fill into MAX_PATH",
       [&] {
         write(large);
         ASSERT_EQ(query(), 301);
         std::vector<wchar_t> first(301, L'#');
         wchar_t* target = first.data();
         ASSERT_EQ(ReadLocalShortcutRevision(&target), 301);
         ASSERT_EQ(std::wstring(first.data()), std::wstring(300, L'r'));
       },
       large, MAX_PATH, 301, L""},
      {"a second fill after one query: only the terminator",
       [&] {
         write(small);
         ASSERT_EQ(query(), 5);
         wchar_t first[5];
         wchar_t* target = first;
         ASSERT_EQ(ReadLocalShortcutRevision(&target), 5);
       },
       small, 5, 5, L""},
      {"the query made on another thread",
       [&] {
         write(large);
         std::thread([&] { EXPECT_EQ(query(), 301); }).join();
       },
       large, 4, 301, L""},
      {"the address of a null pointer is a query",
       [&] {
         write(small);
         wchar_t* none = nullptr;
         ASSERT_EQ(ReadLocalShortcutRevision(&none), 5);
         ASSERT_EQ(none, nullptr);
       },
       small, 5, 5, L"18.2"},
  };
  for (const Case& c : cases) {
    std::thread([&] {
      c.before();
      write(c.fileAtFill);
      std::vector<wchar_t> buffer(static_cast<size_t>(c.allocated) + 8, L'#');
      wchar_t* target = buffer.data();
      EXPECT_EQ(ReadLocalShortcutRevision(&target), c.result) << c.name;
      EXPECT_STREQ(buffer.data(), c.value) << c.name;
      for (size_t guard = static_cast<size_t>(c.allocated); guard < buffer.size(); ++guard) {
        EXPECT_EQ(buffer[guard], L'#') << c.name << ": written past the buffer at " << guard;
      }
    }).join();
  }

  // The programs' form takes the size and the text from one read.
  write(shorter);
  EXPECT_STREQ(QueryLocalShortcutRevision().get(), L"ab");
  DeleteFileW(file.c_str());
  EXPECT_STREQ(QueryLocalShortcutRevision().get(), L"");
}

// Each reader remembers its own query: a caller that asks all three before
// it fills any gets each value whole. The global file lies below the test
// executable's install root, out of the test's reach: the local reader is
// asked first, then the two global ones, whose smaller sizes would cut the
// local fill if it took either one's query for its own.
TEST(ReleaseInformation, EachReaderKeepsItsOwnQuery) {
  const std::wstring file = ktr::ModuleFolder() + L"\\relinfo.xml";
  ktr::WriteBytes(file, "<r startMenuShortcutAppendRevision=\"18.2-local-revision\"/>");
  std::thread([] {
    int localSize = ReadLocalShortcutRevision(nullptr);
    int folderSize = ReadStartMenuFolderName(nullptr);
    int revisionSize = ReadShortcutRevision(nullptr);
    ASSERT_EQ(localSize, 20);
    ASSERT_LT(revisionSize, localSize) << "the global file is not what the test takes it for";
    ASSERT_LT(folderSize, localSize) << "the global file is not what the test takes it for";
    std::vector<wchar_t> buffer(static_cast<size_t>(localSize) + 8, L'#');
    wchar_t* target = buffer.data();
    EXPECT_EQ(ReadLocalShortcutRevision(&target), 20);
    EXPECT_STREQ(buffer.data(), L"18.2-local-revision") << "the local fill was bound by another reader's query";
    EXPECT_EQ(buffer[20], L'#');
  }).join();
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

TEST(ReleaseInformation, DvdMarkerFirstWordAtMostNineCharactersIn8BitTextOrUtf16) {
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
  // Saved as UTF-16, little- or big-endian: the word it holds.
  ktr::WriteBytes(folder + L"\\182-1.dvd", std::string("\xFF\xFE" " \0D\0I\0S\0C\0" "1\0 \0x\0", 18));
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), word, 16), 0);
  EXPECT_STREQ(word, L"DISC1");
  ktr::WriteBytes(folder + L"\\182-1.dvd", std::string("\xFE\xFF" "\0D\0\xE9\0" "2", 8));
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), word, 16), 0);
  EXPECT_STREQ(word, L"D\u00e92");
  // Without a byte-order mark, told by its zero bytes.
  ktr::WriteBytes(folder + L"\\182-1.dvd", std::string("D\0I\0S\0C\0" "2\0\n\0", 12));
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), word, 16), 0);
  EXPECT_STREQ(word, L"DISC2");
  // A UTF-8 byte-order mark is no part of the word.
  ktr::WriteBytes(folder + L"\\182-1.dvd", "\xEF\xBB\xBF" "DISC3 x\n");
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), word, 16), 0);
  EXPECT_STREQ(word, L"DISC3");
  ktr::WriteBytes(folder + L"\\182-1.dvd", "D\xE9" "2\n");
  EXPECT_EQ(ReadDvdMarker(folder.c_str(), word, 16), 0);
  EXPECT_STREQ(word, L"D\u00e92") << "8-bit text, each byte one character, as before";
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
  EXPECT_NE(report.find("\nVendor\\Product|18.2|local\n"), std::string::npos)
      << "the two-call readers, all asked before any was filled, each bound by its own query\n" << report;
  ktr::RemoveTree(root);
}

}  // namespace
