// The benchmark: how long configure and unconfigure take until they return
// and until their whole tree of children has ended, next to a bare program
// that starts the very same command lines and does nothing else; and, as a
// reference, the same 119 values written in-process with RegSetValueExW.
//   bench.exe [pairs]      (at least 5 alternating pairs; default 7)
#include "testsupport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The command lines a traced run started, in order.
std::vector<std::wstring> StartedLines(const std::wstring& trace) {
  std::vector<std::wstring> lines;
  for (const std::wstring& event : ktr::TraceEvents(trace)) {
    if (event.rfind(L"start created: ", 0) == 0) lines.push_back(event.substr(15));
  }
  return lines;
}

void WriteLines(const std::wstring& path, const std::vector<std::wstring>& lines) {
  std::string bytes;
  for (const std::wstring& line : lines) bytes += ktr::Narrow(line) + "\n";
  ktr::WriteBytes(path, bytes);
}

struct Figures {
  std::vector<double> programReturned, programTree, bareReturned, bareTree;
};

void PrintFigures(const char* name, size_t children, const Figures& f) {
  std::vector<double> ratios;
  for (size_t i = 0; i < f.programTree.size(); ++i) ratios.push_back(f.programTree[i] / f.bareTree[i]);
  printf("%s (%zu children, %zu alternating pairs, medians):\n", name, children, f.programTree.size());
  printf("  %-12s returned after %7.3f s, whole tree ended after %7.3f s\n", name, Median(f.programReturned),
         Median(f.programTree));
  printf("  %-12s returned after %7.3f s, whole tree ended after %7.3f s\n", "bare spawner", Median(f.bareReturned),
         Median(f.bareTree));
  printf("  ratio to the bare spawner, whole tree: %.3fx (median of the pairs' ratios %.3fx); until return: %.3fx\n",
         Median(f.programTree) / Median(f.bareTree), Median(ratios),
         Median(f.programReturned) / Median(f.bareReturned));
}

double InProcessWrites(size_t count) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KtrBench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  LARGE_INTEGER frequency, begin, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  for (size_t i = 0; i < count; ++i) {
    std::wstring name = L"Value" + std::to_wstring(i);
    std::wstring data = L"C:\\KtrTest\\bench\\Korvane Suite\\krmx\\value " + std::to_wstring(i);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * 2));
  }
  QueryPerformanceCounter(&end);
  RegCloseKey(key);
  ktr::DeleteKeyTree(HKEY_CURRENT_USER, L"Software\\KtrBench");
  return static_cast<double>(end.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int pairs = argc > 1 ? std::max(5, _wtoi(argv[1])) : 7;
  printf("Warming up: one traced run of each program gives the lines the bare spawner starts...\n");
  fflush(stdout);
  ktr::Installation install = ktr::LayInstallation(L"bench");
  ktr::SetNetFrameworkKey(L"Client", install.netfx + L"\\");
  std::wstring bare = L"\"" + ktr::SampleTool(L"barespawn.exe") + L"\" ";

  // One traced run of each program gives the exact lines the bare spawner
  // starts; the measured runs have the trace off.
  std::wstring configureTrace = install.caseFolder + L"\\configure.log";
  std::wstring unconfigureTrace = install.caseFolder + L"\\unconfigure.log";
  ktr::RunTree(L"\"" + install.configure + L"\"", {{L"KTR_SETUP_LOG", configureTrace}});
  ktr::RunTree(L"\"" + install.unconfigure + L"\" -INSTALL", {{L"KTR_SETUP_LOG", unconfigureTrace}});
  std::vector<std::wstring> configureLines = StartedLines(configureTrace);
  std::vector<std::wstring> unconfigureLines = StartedLines(unconfigureTrace);
  std::wstring configureList = install.caseFolder + L"\\configure-lines.txt";
  std::wstring unconfigureList = install.caseFolder + L"\\unconfigure-lines.txt";
  WriteLines(configureList, configureLines);
  WriteLines(unconfigureList, unconfigureLines);
  ktr::EnvChanges quiet = {{L"KTR_SETUP_LOG", std::nullopt}};

  Figures configure, unconfigure;
  for (int i = 0; i < pairs; ++i) {
    ktr::RunResult run = ktr::RunTree(L"\"" + install.configure + L"\"", quiet);
    configure.programReturned.push_back(run.returnedSeconds);
    configure.programTree.push_back(run.treeEndedSeconds);
    run = ktr::RunTree(bare + L"\"" + configureList + L"\"", quiet);
    configure.bareReturned.push_back(run.returnedSeconds);
    configure.bareTree.push_back(run.treeEndedSeconds);

    run = ktr::RunTree(L"\"" + install.unconfigure + L"\" -INSTALL", quiet);
    unconfigure.programReturned.push_back(run.returnedSeconds);
    unconfigure.programTree.push_back(run.treeEndedSeconds);
    run = ktr::RunTree(bare + L"\"" + unconfigureList + L"\"", quiet);
    unconfigure.bareReturned.push_back(run.returnedSeconds);
    unconfigure.bareTree.push_back(run.treeEndedSeconds);
    printf("pair %d of %d: configure %.3f s, bare %.3f s (%.3fx); unconfigure %.3f s, bare %.3f s (%.3fx), whole trees\n",
           i + 1, pairs, configure.programTree.back(), configure.bareTree.back(),
           configure.programTree.back() / configure.bareTree.back(), unconfigure.programTree.back(),
           unconfigure.bareTree.back(), unconfigure.programTree.back() / unconfigure.bareTree.back());
    fflush(stdout);
  }
  printf("\n");

  PrintFigures("configure", configureLines.size(), configure);
  PrintFigures("unconfigure", unconfigureLines.size(), unconfigure);
  double inProcess = InProcessWrites(119);
  printf("in-process reference: the same number of values (119) written with RegSetValueExW: %.4f s\n", inProcess);
  return 0;
}
