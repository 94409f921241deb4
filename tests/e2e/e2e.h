// Running the real programs from a laid sample installation.
#pragma once

#include "expected.h"
#include "testsupport.h"

#include <gtest/gtest.h>

namespace ktr {

// Runs configure (or unconfigure with its arguments) with the trace on,
// awaiting its whole tree.
RunResult RunProgram(const Installation& install, const std::wstring& exe, const std::wstring& arguments = L"",
                     EnvChanges env = {}, HANDLE token = nullptr);

inline RunResult RunConfigure(const Installation& install, EnvChanges env = {}, HANDLE token = nullptr) {
  return RunProgram(install, install.configure, L"", std::move(env), token);
}
inline RunResult RunUnconfigure(const Installation& install, const std::wstring& arguments = L"-INSTALL",
                                EnvChanges env = {}, HANDLE token = nullptr) {
  return RunProgram(install, install.unconfigure, arguments, std::move(env), token);
}

// The start-menu folder and shortcut of the sample's release information.
constexpr wchar_t kSampleStartMenuFolder[] = L"Korvane\\KRMX 2026";
constexpr wchar_t kSampleShortcut[] = L"KRMX 18.2.lnk";

// The command lines of every start the trace recorded, in order.
std::vector<std::wstring> TracedStarts(const Installation& install);

// The trace's stage lines ("stage <name>") and start lines ("start ..."),
// in order: where each start falls among the stages.
std::vector<std::wstring> TracedStagesAndStarts(const Installation& install);

// Compares two sequences line by line, naming the first lines that differ
// and the counts.
void ExpectSameSequence(const std::vector<std::wstring>& actual, const std::vector<std::wstring>& expected);

// The deletions that did not happen: "<key> [<name>]" of each key or value
// still there.
std::vector<std::wstring> StillPresent(const std::vector<ExpectedDeletion>& deletions);

// Lines for a failure message, one a line; and a sorted copy.
std::string Joined(const std::vector<std::wstring>& lines);
std::vector<std::wstring> Sorted(std::vector<std::wstring> lines);

// The value of KTR_ROOT182 in one environment store, if any.
std::optional<std::wstring> StoredReleaseRoot(bool machine);

}  // namespace ktr
