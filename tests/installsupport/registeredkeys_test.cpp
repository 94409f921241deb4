// The table of what unconfigure does with each key, held against the lines
// the two programs really start: every key configure writes in has a row,
// and each row's fate is what unconfigure's deletions do.
#include "registeredkeys.h"

#include "fontsaddins.h"
#include "registrations.h"
#include "testsupport.h"
#include "unregister.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

struct RegLine {
  std::wstring key;
  std::wstring name;  // without its quotes; empty for /ve and for a whole key
  bool wholeKey = false;
};

std::wstring Unquoted(std::wstring text) {
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
  return text;
}

// The reg.exe lines of a trace whose starts all failed (no reg.exe in the
// system folder of the test's prefix copy): "... reg.exe" ADD "<key>" /t <type> /f /v <name> /d ..."
// and "... reg.exe" DELETE "<key>" /f [/v <name>] /reg:64".
std::vector<RegLine> RegLines(const std::wstring& trace, const std::wstring& verb) {
  std::vector<RegLine> lines;
  const std::wstring marker = L"\\reg.exe\" " + verb + L" \"";
  for (const std::wstring& event : ktr::TraceEvents(trace)) {
    size_t at = event.find(marker);
    if (at == std::wstring::npos) continue;
    RegLine line;
    size_t keyStart = at + marker.size();
    size_t keyEnd = event.find(L'"', keyStart);
    line.key = event.substr(keyStart, keyEnd - keyStart);
    size_t name = event.find(L" /v ", keyEnd);
    if (name == std::wstring::npos) {
      line.wholeKey = verb == L"DELETE";
    } else {
      size_t end = event.find(verb == L"ADD" ? L" /d " : L" /reg:64", name + 4);
      line.name = Unquoted(event.substr(name + 4, end - name - 4));
    }
    lines.push_back(line);
  }
  return lines;
}

bool SameKey(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

TEST(RegisteredKeys, SayWhatUnconfigureDoesWithEveryKeyConfigureWritesIn) {
  std::wstring folder = ktr::ScratchFolder(L"registeredkeys");
  std::wstring root = folder + L"\\no installation";  // version text 0000
  std::wstring configureTrace = folder + L"\\configure.log", unconfigureTrace = folder + L"\\unconfigure.log";
  {
    // No reg.exe or regsvr32.exe in the system folder and no tools in the
    // installation: every line is traced, nothing runs.
    ktr::HiddenSystemTool reg(L"reg.exe"), regsvr32(L"regsvr32.exe");
    ASSERT_TRUE(reg.Hidden() && regsvr32.Hidden());
    {
      ktr::ScopedEnv log(L"KTR_SETUP_LOG", configureTrace.c_str());
      RegisterComponents(root.c_str());
      InstallFontsAndAddins(root.c_str());
    }
    ktr::ScopedEnv log(L"KTR_SETUP_LOG", unconfigureTrace.c_str());
    UnregisterAll(root.c_str());
  }
  ASSERT_TRUE(ktr::WaitForOwnChildren());
  std::vector<RegLine> added = RegLines(configureTrace, L"ADD");
  std::vector<RegLine> deleted = RegLines(unconfigureTrace, L"DELETE");
  // 119 values, less the release key's Path and Executable: each waits for
  // the launch of the one before it.
  ASSERT_EQ(added.size(), 117u);
  ASSERT_EQ(deleted.size(), 61u);

  const std::vector<RegisteredKey> keys = RegisteredKeys(L"0000");
  std::set<const RegisteredKey*> written;
  for (const RegLine& add : added) {
    const RegisteredKey* row = FindRegisteredKey(keys, add.key);
    ASSERT_NE(row, nullptr) << "no row for " << ktr::Narrow(add.key);
    written.insert(row);
    auto deletes = [&](const RegLine& d) {
      // A whole-key deletion of the key or one above it, or its value by name.
      if (d.wholeKey) return FindRegisteredKey({{d.key, AtRemoval::kDeletedWhole, nullptr}}, add.key) != nullptr;
      return SameKey(d.key, add.key) && _wcsicmp(d.name.c_str(), add.name.c_str()) == 0;
    };
    size_t deletions = std::count_if(deleted.begin(), deleted.end(), deletes);
    std::string what = ktr::Narrow(add.key + L" [" + add.name + L"], row " + row->key);
    switch (row->atRemoval) {
      case AtRemoval::kDeletedWhole:
        EXPECT_EQ(deletions, 1u) << what;
        break;
      case AtRemoval::kDeletedByName:
        EXPECT_EQ(deletions, 1u) << what;
        EXPECT_TRUE(std::none_of(deleted.begin(), deleted.end(), [&](const RegLine& d) { return d.wholeKey && deletes(d); }))
            << what;
        break;
      case AtRemoval::kKeptByDesign:
        EXPECT_EQ(deletions, 0u) << what;
        break;
    }
  }
  for (const RegisteredKey& row : keys) {
    EXPECT_TRUE(written.count(&row)) << "configure writes nothing in " << ktr::Narrow(row.key);
    EXPECT_EQ(row.why != nullptr, row.atRemoval == AtRemoval::kKeptByDesign) << ktr::Narrow(row.key);
    if (row.atRemoval != AtRemoval::kDeletedWhole) continue;
    EXPECT_EQ(std::count_if(deleted.begin(), deleted.end(),
                            [&](const RegLine& d) { return d.wholeKey && SameKey(d.key, row.key); }),
              1)
        << "deleted whole once: " << ktr::Narrow(row.key);
  }
  // Every whole-key deletion is a row of its own; the by-name ones fall in a row.
  for (const RegLine& d : deleted) {
    const RegisteredKey* row = FindRegisteredKey(keys, d.key);
    ASSERT_NE(row, nullptr) << "unconfigure deletes in " << ktr::Narrow(d.key) << ", which has no row";
    if (d.wholeKey) {
      EXPECT_TRUE(SameKey(row->key, d.key) && row->atRemoval == AtRemoval::kDeletedWhole) << ktr::Narrow(d.key);
    }
  }
  ktr::RemoveTree(folder);
}

}  // namespace
