// The demo's report as one self-contained page: its style and its one small
// script inline, the script admitted by its digest and nothing else allowed
// to run or be fetched, so it opens from disk.
#pragma once

#include "report.h"

#include <string>

namespace demo {

std::wstring HtmlReport(const Report& report);

}  // namespace demo
