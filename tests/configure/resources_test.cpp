// Both programs carry the manifest, the icon group and the version
// resource.
#include "releaseinfo.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#pragma pack(push, 2)
struct IconGroupHeader {
  WORD reserved, type, count;
};
// The two-byte packing keeps an entry at the 14 bytes it has in the resource. With default
// alignment the DWORD would pad the struct to 16, and each entry after the first would be read
// from the wrong offset.
struct IconGroupEntry {
  BYTE width, height, colorCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInRes;
  WORD id;
};
#pragma pack(pop)

// Looks the resource up in exactly the language given and returns a copy of its raw bytes, which
// stays valid after the module is freed. A resource that is not there gives an empty string, so
// callers test the size before they read structures out of it. FindResourceExW takes the type
// before the name, the reverse of FindResourceW.
std::string Resource(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  HRSRC found = FindResourceExW(module, type, name, language);
  if (found == nullptr) return std::string();
  HGLOBAL loaded = LoadResource(module, found);
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

TEST(Resources, ManifestAndIconGroupInBothPrograms) {
  for (const wchar_t* program : {L"bin\\configure.exe", L"bin\\unconfigure.exe"}) {
    SCOPED_TRACE(ktr::Narrow(program));
    // Mapped as data: no code of the program runs and none of its imports is loaded, yet the
    // resource functions work on the handle.
    HMODULE module = LoadLibraryExW(ktr::SampleTool(program).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

    std::string manifest = Resource(module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), english);
    EXPECT_NE(manifest.find("level=\"highestAvailable\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find("{e2011457-1546-43c5-a5fe-008deee3d3f0}"), std::string::npos);
    EXPECT_NE(manifest.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos);
    size_t supported = 0;
    // Counts each occurrence of the word, so a separate closing tag would count as well. Together
    // with the two identifiers found above, a count of 2 rules out a third system.
    for (size_t at = manifest.find("supportedOS"); at != std::string::npos; at = manifest.find("supportedOS", at + 1)) {
      ++supported;
    }
    EXPECT_EQ(supported, 2u) << "Vista and 7 only";

    std::string group = Resource(module, RT_GROUP_ICON, L"IDI_MYICON", english);
    ASSERT_GE(group.size(), sizeof(IconGroupHeader));
    const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
    ASSERT_EQ(header->count, 10);
    const auto* entries = reinterpret_cast<const IconGroupEntry*>(group.data() + sizeof(IconGroupHeader));
    std::vector<std::pair<int, int>> images;
    for (int i = 0; i < header->count; ++i) {
      // The width is one byte and cannot hold 256, so the format writes 0 for it: the last entry,
      // width 0 with 32 bits, becomes {256, 32}.
      images.emplace_back(entries[i].width == 0 ? 256 : entries[i].width, entries[i].bitCount);
      // The group holds only descriptions; the id leads to the image itself, which must exist in
      // the same language.
      EXPECT_FALSE(Resource(module, RT_ICON, MAKEINTRESOURCEW(entries[i].id), english).empty());
    }
    // The order counts too: the pairs must come as the group stores them.
    EXPECT_EQ(images, (std::vector<std::pair<int, int>>{{16, 4}, {32, 4}, {16, 8}, {32, 8}, {48, 8},
                                                         {16, 32}, {32, 32}, {48, 32}, {64, 32}, {256, 32}}));
    FreeLibrary(module);
  }
}

// A string of the version resource's U.S. English, Unicode table.
std::wstring VersionString(const std::vector<BYTE>& info, const wchar_t* name) {
  wchar_t* text = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) || length == 0) {
    return L"(missing)";
  }
  // The length may include the terminating null, which would make the comparisons fail; wcsnlen
  // drops it and does not read past the length.
  return std::wstring(text, wcsnlen(text, length));
}

// The version the build was given (the project's version and the build
// number), in the numbers Windows Installer compares and in every string
// that Explorer and a support case read; its first two numbers are the
// dotted release the programs compile in.
TEST(Resources, VersionResourceInBothPrograms) {
  const std::wstring version = ktr::Widen(KRMX_VERSION);
  // Finding the text at position 0 means the version starts with it. The added dot keeps release
  // 18.2 from matching a version 18.20.
  ASSERT_EQ(version.rfind(std::wstring(kDottedRelease) + L".", 0), 0u) << "the project's version is not release 18.2";
  for (const wchar_t* name : {L"configure", L"unconfigure"}) {
    SCOPED_TRACE(ktr::Narrow(name));
    std::wstring path = ktr::SampleTool((std::wstring(L"bin\\") + name + L".exe").c_str());
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Shows that the pointer leads to a real fixed block before its numbers are read.
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit numbers, the higher one first: 0x00120002 and 0x00000005 give
    // 18.2.0.5. The result has four parts, so the build's version must have four as well.
    auto dotted = [](DWORD high, DWORD low) {
      return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." +
             std::to_wstring(HIWORD(low)) + L"." + std::to_wstring(LOWORD(low));
    };
    EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), version);
    EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), version);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    EXPECT_EQ(VersionString(info, L"FileVersion"), version);
    EXPECT_EQ(VersionString(info, L"ProductVersion"), version);
    EXPECT_EQ(VersionString(info, L"CompanyName"), L"Korvane");
    EXPECT_EQ(VersionString(info, L"ProductName"), L"KRMX");
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), std::wstring(name) + L".exe");
    EXPECT_EQ(VersionString(info, L"InternalName"), name);
    EXPECT_EQ(VersionString(info, L"FileDescription").rfind(std::wstring(L"KRMX ") + name + L": ", 0), 0u)
        << ktr::Narrow(VersionString(info, L"FileDescription"));
    EXPECT_EQ(VersionString(info, L"LegalCopyright").find(L"Copyright (C) 20"), 0u);
  }
}

}  // namespace
