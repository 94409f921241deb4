// Every command line both programs start, byte for byte and in order, held
// against a record of them (tests/fixtures/recorded-lines): on the sample
// installation, and on one whose install root and version text hold what a
// command line could trip over (a blank, % & ^ ! ; , = ( ) [ ] { } # $ + ~ '
// and letters beyond ASCII; a quote in the version text). reg.exe and
// regsvr32.exe are replaced by the recorder stand-in, like the product's
// tools, so the record is what each child received as its command line; the
// trace gives the order in which they were started.
#include "e2e.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace ktr {

namespace {

// A tool of the system folder replaced by the recorder while the object
// lives; the tool itself waits aside (HiddenSystemTool) and comes back.
class RecordingSystemTool {
 public:
  RecordingSystemTool(const wchar_t* name, const std::wstring& recorder)
      : hidden_(name), path_(WindowsFolder() + L"\\system32\\" + name), name_(name) {
    placed_ = hidden_.Hidden() && CopyFileW(recorder.c_str(), path_.c_str(), TRUE);
  }
  ~RecordingSystemTool() {
    if (placed_) DeleteFileW(path_.c_str());
  }
  RecordingSystemTool(const RecordingSystemTool&) = delete;
  RecordingSystemTool& operator=(const RecordingSystemTool&) = delete;
  bool Placed() const { return placed_; }
  std::vector<std::wstring> Lines() const { return Recorded(WindowsFolder() + L"\\system32", name_); }

 private:
  HiddenSystemTool hidden_;
  std::wstring path_, name_;
  bool placed_ = false;
};

struct RecordCase {
  const char* name;
  const wchar_t* rootName;    // below C:\KtrTest\<case>
  const char* versionText;    // krmx\version.txt, or null for the sample's
};

const RecordCase kCases[] = {
    {"Sample", L"Korvane Suite", nullptr},
    {"Awkward", L"Kor%va&ne ^S\u00fcite (1;2,3=!) [x]{y}#$+~'\u00e9", "9.8 \"beta\"&%^\xc3\xbc\r\nsecond line\r\n"},
};

class RecordedLines : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordedLines, AreTheLinesBothProgramsStart) {
  const RecordCase& c = GetParam();
  const std::wstring caseName = L"RecordedLines" + Widen(c.name);
  Installation install = LayInstallation(caseName, L"C:\\KtrTest\\" + caseName + L"\\" + c.rootName);
  if (c.versionText != nullptr) WriteBytes(install.product + L"\\version.txt", c.versionText);
  SetNetFrameworkKey(L"Client", install.netfx + L"\\");

  std::map<std::wstring, std::vector<std::wstring>> traced;
  std::vector<std::wstring> recorded;
  {
    const std::wstring recorder = install.product + L"\\GACInstall.exe";
    RecordingSystemTool reg(L"reg.exe", recorder), regsvr32(L"regsvr32.exe", recorder);
    ASSERT_TRUE(reg.Placed() && regsvr32.Placed());
    for (const std::wstring program : {L"configure", L"unconfigure"}) {
      Installation run = install;
      run.trace = install.caseFolder + L"\\" + program + L".log";
      RunResult result = program == L"configure" ? RunConfigure(run) : RunUnconfigure(run);
      EXPECT_EQ(result.exitCode, 0u) << Narrow(program);
      traced[program] = TracedStarts(run);
    }
    for (const auto& tool : {reg.Lines(), regsvr32.Lines(), Recorded(install.product, L"GACInstall.exe"),
                             Recorded(install.product, L"ngenwrapper.exe"), Recorded(install.netfx, L"RegAsm.exe")}) {
      recorded.insert(recorded.end(), tool.begin(), tool.end());
    }
  }
  RemoveTree(WindowsFolder() + L"\\system32\\records");

  // What the children received is what the trace says was started.
  std::vector<std::wstring> started = traced[L"configure"];
  started.insert(started.end(), traced[L"unconfigure"].begin(), traced[L"unconfigure"].end());
  EXPECT_EQ(Sorted(recorded), Sorted(started));

  for (const std::wstring program : {L"configure", L"unconfigure"}) {
    const std::wstring record = SampleFolder() + L"\\recorded-lines\\" + program + L"-" + Widen(c.name) + L".txt";
    SCOPED_TRACE(Narrow(program));
    if (!Exists(record)) {
      // A record is made on purpose only: a missing one is written from this
      // run beside the staged sample (build/sample/recorded-lines-new), for
      // whoever makes it to read and commit, and the test fails.
      const std::wstring made = SampleFolder() + L"\\recorded-lines-new";
      CreateDirectoryW(made.c_str(), nullptr);
      std::string bytes;
      for (const std::wstring& line : traced[program]) bytes += Narrow(line) + "\n";
      WriteBytes(made + record.substr(record.rfind(L'\\')), bytes);
      ADD_FAILURE() << "no record " << Narrow(record) << ": this run's lines are in " << Narrow(made);
      continue;
    }
    ExpectSameSequence(traced[program], FileLines(record));
  }
  RemoveTree(install.caseFolder);
}

INSTANTIATE_TEST_SUITE_P(Installations, RecordedLines, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace ktr
