// The table of every value configure writes, held against the lines the two
// programs really start and against the README's list of what stays.
#include "registryvalues.h"

#include "fontsaddins.h"
#include "registrations.h"
#include "testsupport.h"
#include "unregister.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <set>

namespace {

// Every fact a row names is put in: no row is left with "<" in its key or
// its data, whatever the version text holds.
TEST(RegistryValues, EveryRowTakesItsFacts) {
  RegistryFacts facts;
  facts.productFolder = L"C:\\P\\krmx";
  facts.versionText = L"12 \"3\"";
  for (const ApiVersion& api : kApiVersions) {
    facts.api = &api;
    for (const RegistryValue& row : RegistryValues()) {
      StoredValue value = ExpandValue(row, facts);
      EXPECT_EQ(value.key.find(L'<'), std::wstring::npos) << ktr::Narrow(value.key);
      EXPECT_EQ(value.name.value_or(L"").find(L'<'), std::wstring::npos) << ktr::Narrow(value.key);
      EXPECT_EQ(value.text.find(L'<'), std::wstring::npos) << ktr::Narrow(value.key + L" " + value.text);
      // A per-version row names its version, and only such a row does: the
      // deleter deletes those once per API version.
      bool perVersion = std::wstring(row.key).find(L"<api major>") != std::wstring::npos;
      EXPECT_EQ(perVersion, row.group == RegistryGroup::kApiVersion) << ktr::Narrow(value.key);
      const RegistryRemoval& removal = row.removal;
      EXPECT_EQ(removal.why != nullptr, removal.atRemoval == AtRemoval::kKeptByDesign) << ktr::Narrow(value.key);
      EXPECT_TRUE(removal.alsoDeleted == nullptr || removal.atRemoval == AtRemoval::kKeptByDesign);
      EXPECT_TRUE(removal.atRemoval != AtRemoval::kDeletedByName || row.name != nullptr);
    }
  }
}

struct RegLine {
  std::wstring key;
  std::wstring name;  // as reg.exe receives it; empty for /ve and for a whole key
  bool wholeKey = false;
};

// The reg.exe lines of a trace, each split as reg.exe splits it.
std::vector<RegLine> RegLines(const std::wstring& trace, const wchar_t* verb) {
  std::vector<RegLine> lines;
  for (const std::wstring& event : ktr::TraceEvents(trace)) {
    if (event.find(std::wstring(L"\\reg.exe\" ") + verb + L" ") == std::wstring::npos) continue;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(event.c_str() + event.find(L": \"") + 2, &count);
    RegLine line;
    line.key = argv[2];
    line.wholeKey = std::wstring(verb) == L"DELETE";
    for (int i = 3; i + 1 < count; ++i) {
      if (std::wstring(argv[i]) != L"/v") continue;
      line.name = argv[i + 1];
      line.wholeKey = false;
    }
    LocalFree(argv);
    lines.push_back(line);
  }
  return lines;
}

bool SameText(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

bool Below(const std::wstring& key, const std::wstring& above) {
  return SameText(key.substr(0, above.size()), above) && (key.size() == above.size() || key[above.size()] == L'\\');
}

// The lines both programs start for a version text (reg.exe and regsvr32.exe
// taken out of the system folder, so each start is traced and none runs):
// every value configure writes has its row, and what unconfigure's lines do
// to it is what the row says.
TEST(RegistryValues, SayWhatUnconfigureDoesWithEveryValueConfigureWrites) {
  std::wstring folder = ktr::ScratchFolder(L"registryvalues");
  std::wstring root = folder + L"\\no installation";  // version text 0000
  std::wstring configureTrace = folder + L"\\configure.log", unconfigureTrace = folder + L"\\unconfigure.log";
  {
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

  std::set<const RegistryValue*> written;
  for (const RegLine& add : added) {
    const RegistryValue* row = FindRegistryValue(add.key, add.name, L"0000");
    ASSERT_NE(row, nullptr) << "no row for " << ktr::Narrow(add.key + L" [" + add.name + L"]");
    written.insert(row);
    std::string what = ktr::Narrow(add.key + L" [" + add.name + L"]");
    size_t withKey = std::count_if(deleted.begin(), deleted.end(),
                                   [&](const RegLine& d) { return d.wholeKey && Below(add.key, d.key); });
    size_t byName = std::count_if(deleted.begin(), deleted.end(), [&](const RegLine& d) {
      return !d.wholeKey && SameText(d.key, add.key) && SameText(d.name, add.name);
    });
    EXPECT_EQ(withKey, row->removal.atRemoval == AtRemoval::kDeletedWithKey ? 1u : 0u) << what;
    EXPECT_EQ(byName, row->removal.atRemoval == AtRemoval::kDeletedByName ? 1u : 0u) << what;
    if (row->removal.alsoDeleted != nullptr) {
      EXPECT_EQ(std::count_if(deleted.begin(), deleted.end(),
                              [&](const RegLine& d) { return SameText(d.name, row->removal.alsoDeleted); }),
                1)
          << what;
    }
  }
  // Every row but the release key's chained two is written, and nothing is
  // deleted that configure does not write in (or beside, by another name).
  EXPECT_EQ(written.size(), static_cast<size_t>(std::distance(RegistryValues().begin(), RegistryValues().end())) - 2);
  for (const RegLine& d : deleted) {
    bool ours = std::any_of(added.begin(), added.end(), [&](const RegLine& add) {
      return d.wholeKey ? Below(add.key, d.key) : SameText(d.key, add.key);
    });
    EXPECT_TRUE(ours) << "unconfigure deletes in " << ktr::Narrow(d.key) << ", where configure writes nothing";
  }
  ktr::RemoveTree(folder);
}

// How the README names a value: `HKCR\<key>` (default) or `HKLM\<key>` `<name>`.
std::wstring ReadmeName(const RegistryValue& row) {
  StoredValue value = ExpandValue(row, RegistryFacts());
  std::wstring key = value.key.substr(value.key.find(L'\\'));
  std::wstring name = value.name ? L"`" + *value.name + L"`" : L"(default)";
  return L"`" + std::wstring(RootAbbreviation(row.root)) + key + L"` " + name;
}

// The README's list of what stays: under each reason, written as a sentence
// ending in a colon, one line "- <value>" a value. It lists exactly the
// values the table keeps by design, each under the table's reason.
TEST(RegistryValues, TheReadmeListsWhatStays) {
  std::wstring readme = ktr::Widen(ktr::ReadBytes(ktr::Widen("Z:" KTR_SOURCE_DIR "/README.md")));
  ASSERT_FALSE(readme.empty());
  size_t begin = readme.find(L"Kept by design, for these reasons:");
  ASSERT_NE(begin, std::wstring::npos);
  size_t end = readme.find(L"\nDeleted: ", begin);
  ASSERT_NE(end, std::wstring::npos);

  std::map<std::wstring, std::wstring> listed;  // value -> reason, as the README gives them
  std::wstring reason;
  size_t at = readme.find(L'\n', begin) + 1;
  while (at < end) {
    size_t lineEnd = readme.find(L'\n', at);
    std::wstring line = readme.substr(at, lineEnd - at);
    at = lineEnd + 1;
    if (line.rfind(L"- ", 0) == 0) {
      EXPECT_TRUE(listed.emplace(line.substr(2), reason).second) << "listed twice: " << ktr::Narrow(line);
    } else if (!line.empty() && line.back() == L':') {
      reason = line.substr(0, line.size() - 1);
      reason.erase(std::remove(reason.begin(), reason.end(), L'`'), reason.end());
      reason[0] = static_cast<wchar_t>(towlower(reason[0]));
    }
  }
  std::map<std::wstring, std::wstring> kept;
  for (const RegistryValue& row : RegistryValues()) {
    if (row.removal.atRemoval == AtRemoval::kKeptByDesign) kept.emplace(ReadmeName(row), row.removal.why);
  }
  for (const auto& value : kept) {
    auto found = listed.find(value.first);
    if (found == listed.end()) {
      ADD_FAILURE() << "the README does not list " << ktr::Narrow(value.first) << " under \"" << ktr::Narrow(value.second)
                    << "\"";
    } else {
      EXPECT_EQ(found->second, value.second) << ktr::Narrow(value.first);
    }
  }
  for (const auto& value : listed) {
    EXPECT_TRUE(kept.count(value.first)) << "the README lists " << ktr::Narrow(value.first) << ", which is not kept";
  }
}

}  // namespace
