#include "installationfiles.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReadWholeFile, ReadsBytesAndTerminatesThem) {
  std::wstring top = ktr::ScratchFolder(L"readwhole");
  OwnedBytes holder(new char[1]);
  char* before = holder.get();
  EXPECT_EQ(ReadWholeFile((top + L"\\missing.txt").c_str(), &holder), 0);
  EXPECT_EQ(holder.get(), before) << "a missing file leaves the holder alone";
  EXPECT_FALSE(ktr::Exists(top + L"\\missing.txt"));

  ktr::WriteBytes(top + L"\\empty.txt", "");
  EXPECT_EQ(ReadWholeFile((top + L"\\empty.txt").c_str(), &holder), 1);
  EXPECT_EQ(holder[0], '\0');

  ktr::WriteBytes(top + L"\\data.bin", std::string("ab\r\ncd", 6));
  EXPECT_EQ(ReadWholeFile((top + L"\\data.bin").c_str(), &holder), 1);
  EXPECT_EQ(std::string(holder.get(), 7), std::string("ab\r\ncd\0", 7));
  ktr::RemoveTree(top);
}

TEST(ReadWholeFile, FileOfFourGigabytesIsRefused) {
  std::wstring top = ktr::ScratchFolder(L"bigfile");
  std::wstring path = top + L"\\big.bin";
  // Sparse: 4 GB and 16 bytes, whose low 32 bits say 16.
  ASSERT_TRUE(ktr::MakeSparseFile(path, 0x100000010LL));
  OwnedBytes holder;
  EXPECT_EQ(ReadWholeFile(path.c_str(), &holder), 0);
  EXPECT_EQ(holder.get(), nullptr) << "nothing was allocated";
  ktr::RemoveTree(top);
}

TEST(ReadInstallationFile, WholeTextAfterAByteOrderMarkWithinTheBound) {
  std::wstring top = ktr::ScratchFolder(L"installationfile");
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"1234\r\n", "1234\r\n"},
      {"\xEF\xBB\xBF" "1234\r\n", "1234\r\n"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB" "1", "\xEF\xBB" "1"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},
      // UTF-16 with its byte-order mark, as Notepad's "Unicode" and Windows
      // PowerShell's ">" save a file, is read as the text it holds, in UTF-8.
      {std::string("\xFF\xFE" "1\0" "2\0" "\r\0\n\0", 10), "12\r\n"},
      {std::string("\xFE\xFF" "\0" "1\0" "2", 6), "12"},
      {std::string("\xFF\xFE" "\xFC\0" "\x3D\xD8\x00\xDE", 8), "\xC3\xBC\xF0\x9F\x98\x80"},
      {std::string("\xFE\xFF" "\xD8\x3D\xDE\x00", 6), "\xF0\x9F\x98\x80"},
      {std::string("\xFF\xFE" "a\0\0\0b\0", 8), std::string("a\0b", 3)},
      {"\xFF\xFE", ""},
      {"\xFE\xFF", ""},
      // UTF-16 without a byte-order mark, as some tools save it, told as
      // Windows' own text readers tell it: by its zero bytes, every other
      // byte zero for the text of these files.
      {std::string("<\0r\0 \0k\0=\0\"\0v\0\"\0/\0>\0\r\0\n\0", 24), "<r k=\"v\"/>\r\n"},
      {std::string("\0<\0r\0 \0k\0=\0\"\0v\0\"\0/\0>", 20), "<r k=\"v\"/>"},
      {std::string("1\0" "2\0" "\n\0", 6), "12\n"},
      {std::string("\0" "1\0" "2", 4), "12"},
      // Characters beyond Latin-1 (U+4E00 has a zero low byte) among them.
      {std::string("<\0\xFC\0\x00\x4E" "a\0>\0", 10), "<\xC3\xBC\xE4\xB8\x80" "a>"},
      // Text with a zero byte here and there is no UTF-16: 8-bit text and
      // UTF-8 have no zero bytes to speak of, and a UTF-16 guess that does
      // not decode is none either.
      {std::string("ab\0d", 4), std::string("ab\0d", 4)},
      {std::string("<?xml?>\0\r\n<r k=\"v\"/>", 21), std::string("<?xml?>\0\r\n<r k=\"v\"/>", 21)},
      {std::string("1\0" "\x3D\xD8" "2\0" "3\0", 8), std::string("1\0" "\x3D\xD8" "2\0" "3\0", 8)},
  };
  for (const auto& c : cases) {
    ktr::WriteBytes(top + L"\\file.txt", c.bytes);
    InstallationFile file;
    ASSERT_TRUE(ReadInstallationFile((top + L"\\file.txt").c_str(), &file));
    EXPECT_EQ(file.outcome, FileReadOutcome::kRead);
    EXPECT_EQ(std::string(file.text, file.length), c.text);
    EXPECT_EQ(file.text[file.length], '\0');
  }
  // How a read that gave nothing ended: not there, or there but unreadable.
  CreateDirectoryW((top + L"\\folder.txt").c_str(), nullptr);
  ktr::WriteBytes(top + L"\\locked.txt", "locked");
  HANDLE lock = CreateFileW((top + L"\\locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const struct {
    const wchar_t* name;
    FileReadOutcome outcome;
    DWORD error;
  } unread[] = {
      {L"\\missing.txt", FileReadOutcome::kMissing, ERROR_FILE_NOT_FOUND},
      {L"\\no folder\\missing.txt", FileReadOutcome::kMissing, ERROR_PATH_NOT_FOUND},
      {L"\\folder.txt", FileReadOutcome::kFolder, ERROR_ACCESS_DENIED},
      {L"\\locked.txt", FileReadOutcome::kNotOpened, ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : unread) {
    InstallationFile file;
    EXPECT_FALSE(ReadInstallationFile((top + c.name).c_str(), &file)) << ktr::Narrow(c.name);
    EXPECT_EQ(file.outcome, c.outcome) << ktr::Narrow(c.name);
    if (c.outcome == FileReadOutcome::kNotOpened) {
      EXPECT_EQ(file.error, c.error) << ktr::Narrow(c.name);
    }
  }
  CloseHandle(lock);

  // UTF-16 that holds no text: half a code unit, or half of a pair.
  for (const std::string& bytes : {std::string("\xFF\xFE" "1\0" "2", 5), std::string("\xFE\xFF" "\0", 3),
                                   std::string("\xFF\xFE" "\x3D\xD8" "1\0", 6), std::string("\xFF\xFE" "1\0" "\x00\xDE", 6),
                                   std::string("\xFE\xFF" "\xD8\x3D", 4)}) {
    ktr::WriteBytes(top + L"\\undecodable.txt", bytes);
    InstallationFile file;
    EXPECT_FALSE(ReadInstallationFile((top + L"\\undecodable.txt").c_str(), &file)) << bytes.size();
    EXPECT_EQ(file.outcome, FileReadOutcome::kNotDecoded) << bytes.size();
  }

  ASSERT_TRUE(ktr::MakeSparseFile(top + L"\\limit.txt", kInstallationFileLimit));
  InstallationFile atLimit;
  EXPECT_TRUE(ReadInstallationFile((top + L"\\limit.txt").c_str(), &atLimit));
  EXPECT_EQ(atLimit.length, kInstallationFileLimit);

  // Far above the bound, where the allocation itself would fail.
  for (long long size : {static_cast<long long>(kInstallationFileLimit) + 1, 1800LL << 20}) {
    ASSERT_TRUE(ktr::MakeSparseFile(top + L"\\big.txt", size));
    InstallationFile big;
    EXPECT_FALSE(ReadInstallationFile((top + L"\\big.txt").c_str(), &big)) << size;
    EXPECT_EQ(big.outcome, FileReadOutcome::kTooLarge) << size;
    EXPECT_EQ(big.block.get(), nullptr) << "nothing was allocated for " << size;
  }
  ktr::RemoveTree(top);
}

}  // namespace
