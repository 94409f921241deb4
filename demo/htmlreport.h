// The demo's report as one self-contained page: its style inline, no script,
// nothing fetched from anywhere, so it opens from disk.
#pragma once

#include "report.h"

#include <string>

namespace demo {

// The page's title, the same for every report.
constexpr wchar_t kHtmlTitle[] = L"KRMX configure and unconfigure: what they did";

std::wstring HtmlReport(const Report& report);

}  // namespace demo
