// Both programs carry the manifest and the icon group.
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#pragma pack(push, 2)
struct IconGroupHeader {
  WORD reserved, type, count;
};
struct IconGroupEntry {
  BYTE width, height, colorCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInRes;
  WORD id;
};
#pragma pack(pop)

std::string Resource(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  HRSRC found = FindResourceExW(module, type, name, language);
  if (found == nullptr) return std::string();
  HGLOBAL loaded = LoadResource(module, found);
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
}

TEST(Resources, ManifestAndIconGroupInBothPrograms) {
  for (const wchar_t* program : {L"bin\\configure.exe", L"bin\\unconfigure.exe"}) {
    SCOPED_TRACE(ktr::Narrow(program));
    HMODULE module = LoadLibraryExW(ktr::SampleTool(program).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

    std::string manifest = Resource(module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), english);
    EXPECT_NE(manifest.find("level=\"highestAvailable\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find("{e2011457-1546-43c5-a5fe-008deee3d3f0}"), std::string::npos);
    EXPECT_NE(manifest.find("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"), std::string::npos);
    size_t supported = 0;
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
      images.emplace_back(entries[i].width == 0 ? 256 : entries[i].width, entries[i].bitCount);
      EXPECT_FALSE(Resource(module, RT_ICON, MAKEINTRESOURCEW(entries[i].id), english).empty());
    }
    EXPECT_EQ(images, (std::vector<std::pair<int, int>>{{16, 4}, {32, 4}, {16, 8}, {32, 8}, {48, 8},
                                                         {16, 32}, {32, 32}, {48, 32}, {64, 32}, {256, 32}}));
    FreeLibrary(module);
  }
}

}  // namespace
