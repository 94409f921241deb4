// Running the real programs from a laid sample installation.
#include "e2e.h"

#include <algorithm>

namespace ktr {

// Both checks are EXPECTs, so a program that failed to start or outlived the limit still hands its
// result back to the caller.
RunResult RunProgram(const Installation& install, const std::wstring& exe, const std::wstring& arguments,
                     EnvChanges env, HANDLE token) {
  // env is this call's own copy, so the log path added here does not reach the caller's list.
  env.emplace_back(L"KTR_SETUP_LOG", install.trace);
  std::wstring line = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
  RunResult result = RunTree(line, env, 180000, token);
  EXPECT_TRUE(result.started) << Narrow(line);
  EXPECT_TRUE(result.treeEnded) << "the program's tree did not end within 180 s; still running:"
                                 << StillRunningText(result);
  return result;
}

std::vector<std::wstring> TracedStarts(const Installation& install) {
  std::vector<std::wstring> starts;
  for (const std::wstring& event : TraceEvents(install.trace)) {
    const std::wstring prefix = L"start created: ";
    // Drops the prefix, so "start created: a.exe /x" yields "a.exe /x".
    if (event.compare(0, prefix.size(), prefix) == 0) starts.push_back(event.substr(prefix.size()));
  }
  return starts;
}

std::vector<std::wstring> TracedStagesAndStarts(const Installation& install) {
  std::vector<std::wstring> lines;
  for (const std::wstring& event : TraceEvents(install.trace)) {
    // A reverse search from position 0 can match only there, so a line that merely contains the
    // word further on is left out.
    if (event.rfind(L"stage ", 0) == 0 || event.rfind(L"start ", 0) == 0) lines.push_back(event);
  }
  return lines;
}

void ExpectSameSequence(const std::vector<std::wstring>& actual, const std::vector<std::wstring>& expected) {
  EXPECT_EQ(actual.size(), expected.size());
  int shown = 0;
  // Runs to the longer length, so a missing or surplus tail shows as "(nothing)". One lost line
  // shifts all that follow, hence the stop after five reports.
  for (size_t i = 0; i < std::max(actual.size(), expected.size()) && shown < 5; ++i) {
    std::wstring got = i < actual.size() ? actual[i] : L"(nothing)";
    std::wstring want = i < expected.size() ? expected[i] : L"(nothing)";
    if (got == want) continue;
    ADD_FAILURE() << "line " << i + 1 << "\n  traced:   " << Narrow(got) << "\n  expected: " << Narrow(want);
    ++shown;
  }
}

std::vector<std::wstring> StillPresent(const std::vector<ExpectedDeletion>& deletions) {
  std::vector<std::wstring> present;
  for (const ExpectedDeletion& d : deletions) {
    // An empty name stands for the whole key here, whereas in MissingValues it means the key's
    // default value.
    bool there = d.name.empty() ? KeyExists(d.root, d.key) : ReadValue(d.root, d.key, d.name.c_str()).has_value();
    if (there) present.push_back(d.key + L" [" + d.name + L"]");
  }
  return present;
}

std::string Joined(const std::vector<std::wstring>& lines) {
  std::string text;
  for (const auto& line : lines) text += Narrow(line) + "\n";
  return text;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::optional<std::wstring> StoredReleaseRoot(bool machine) {
  auto value = machine ? ReadValue(HKEY_LOCAL_MACHINE,
                                   L"System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                                   L"KTR_ROOT182")
                       : ReadValue(HKEY_CURRENT_USER, L"Environment", L"KTR_ROOT182");
  // Only a failed read gives nullopt; a value that is there comes back even when its text is
  // empty.
  if (!value) return std::nullopt;
  return value->Text();
}

}  // namespace ktr
