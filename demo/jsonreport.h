// The demo's report as JSON: every fact the text shows, as data.
#pragma once

#include "report.h"

#include <string>

namespace demo {

std::wstring JsonReport(const Report& report);

// A JSON string, quotes included.
std::wstring JsonString(const std::wstring& text);

}  // namespace demo
