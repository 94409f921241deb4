#include "text.h"

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(ConcatStrings, JoinsPiecesWithoutSeparatorSkippingNulls) {
  EXPECT_STREQ(ConcatStrings({L"C:\\a", nullptr, L"\\b"}).get(), L"C:\\a\\b");
  EXPECT_STREQ(ConcatStrings({}).get(), L"");
  EXPECT_STREQ(ConcatStrings({nullptr, L""}).get(), L"");
}

TEST(FreeString, ReleasesOnceAndLeavesTheHolderNull) {
  OwnedString text = ConcatStrings({L"x"});
  FreeString(&text);
  EXPECT_EQ(text.get(), nullptr);
  FreeString(&text);
  EXPECT_EQ(text.get(), nullptr);
}

TEST(AsciiUpperCopy, UpperCasesOnlyAToZ) {
  wchar_t out[32];
  AsciiUpperCopy(L"-install", out);
  EXPECT_STREQ(out, L"-INSTALL");
  AsciiUpperCopy(L"\u00e9t\u00e9-1z", out);
  EXPECT_STREQ(out, L"\u00e9T\u00e9-1Z");
}

}  // namespace
