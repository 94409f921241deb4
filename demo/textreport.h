// The demo's report as text, for the console.
#pragma once

#include "report.h"

#include <string>

namespace demo {

std::wstring TextReport(const Report& report);

}  // namespace demo
