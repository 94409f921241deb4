// The start-menu tests' fixture, shared by the test file of each start-menu
// module: the all-users Programs folder (the tests run as an administrator),
// the "KtrUnit Tools" folders removed before and after each test, and the
// trace of the calls within a scope. The COM apartment the shell routines
// run in is held for the whole run (startmenu_fixture.cpp).
#pragma once

#include "shortcuts.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class StartMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    programs_ = ktr::CommonProgramsFolder();
    RemoveTestFolders();
  }
  void TearDown() override { RemoveTestFolders(); }
  void RemoveTestFolders() {
    for (const wchar_t* suffix : {L"", L" 1", L" 2", L" 3", L" 4"}) ktr::RemoveTree(programs_ + L"\\KtrUnit Tools" + suffix);
  }
  void Create(const wchar_t* folder, const wchar_t* revision) {
    CreateStartMenuShortcut(L"C:\\Apps\\KRMX\\", L"App.exe", L"-x", L"C:\\Apps\\KRMX\\app.ico",
                            L"%HOMEDRIVE%%HOMEPATH%", folder, L"App", L"Start App", SW_SHOWMAXIMIZED, revision);
  }
  std::wstring programs_;
};

// The events that the calls within its scope trace.
class TracedCalls {
 public:
  TracedCalls() : folder_(ktr::ScratchFolder(L"shortcuttrace")), log_(L"KTR_SETUP_LOG", (folder_ + L"\\trace.log").c_str()) {}
  ~TracedCalls() { ktr::RemoveTree(folder_); }
  std::vector<std::wstring> Events() const { return ktr::TraceEvents(folder_ + L"\\trace.log"); }
  std::vector<std::wstring> EventsWith(const std::wstring& needle) const {
    std::vector<std::wstring> found;
    for (const std::wstring& event : Events()) {
      if (event.find(needle) != std::wstring::npos) found.push_back(event);
    }
    return found;
  }

 private:
  std::wstring folder_;
  ktr::ScopedEnv log_;
};

inline std::string Lines(const std::vector<std::wstring>& events) {
  std::string text;
  for (const std::wstring& event : events) text += "  " + ktr::Narrow(event) + "\n";
  return text;
}
