// The benchmark: how long configure and unconfigure take until they return
// and until their whole tree of children has ended, next to a bare program
// that starts the very same command lines and does nothing else, in the two
// ways they are started: with a console (from a console program, as a
// script or the test runner starts them) and without one (as msiexec's
// service or a GUI installer starts them). And, as a reference, the same
// 119 values written in-process with RegSetValueExW.
//   bench.exe [pairs]      (at least 5 alternating pairs; default 7)
#include "testsupport.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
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

// The file name of a process's image, lower-cased; empty when unknown.
std::wstring ImageName(HANDLE process) {
  wchar_t image[MAX_PATH] = L"";
  DWORD size = MAX_PATH;
  if (process == nullptr || !QueryFullProcessImageNameW(process, 0, image, &size)) image[0] = L'\0';
  std::wstring name = image;
  size_t slash = name.find_last_of(L'\\');
  if (slash != std::wstring::npos) name = name.substr(slash + 1);
  std::transform(name.begin(), name.end(), name.begin(), ::towlower);
  return name;
}

// One measured run: the program in a job whose completion port reports
// every process that joins the tree and every one that leaves it.
struct Run {
  bool ended = false;
  double returned = 0, tree = 0;  // seconds after the start
  double perStart = 0;            // median time from one child's creation to the next
  int children = 0, consoleHosts = 0, desktops = 0;
};

enum class Way { kConsole, kNoConsole };
const char* WayName(Way way) { return way == Way::kConsole ? "with a console" : "without a console"; }

Run MeasureTree(const std::wstring& commandLine, Way way) {
  Run run;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {job, port};
  SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof(association));

  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child = {};
  // With a console the program shares this one, and so do its console
  // children. Without one it is detached, as a service's or a GUI
  // program's child is: its standard handles are unset too.
  DWORD flags = CREATE_SUSPENDED | (way == Way::kNoConsole ? DETACHED_PROCESS : 0);
  HANDLE nul = INVALID_HANDLE_VALUE;
  BOOL inherit = FALSE;
  if (way == Way::kConsole) {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                      OPEN_EXISTING, 0, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    inherit = TRUE;
  }
  BOOL created = CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &startup,
                                &child);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!created) {
    CloseHandle(port);
    CloseHandle(job);
    return run;
  }
  LARGE_INTEGER frequency, begin, now;
  QueryPerformanceFrequency(&frequency);
  AssignProcessToJobObject(job, child.hProcess);
  QueryPerformanceCounter(&begin);
  ResumeThread(child.hThread);
  CloseHandle(child.hThread);
  auto elapsed = [&] {
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
  };

  // Each process that joined, with the time it did. Its image is read once
  // the tree has ended: a process reported at its creation may not have
  // mapped its image yet, and the handle held keeps it for the query.
  struct Joined {
    HANDLE process;
    double at;
  };
  std::vector<Joined> joined;
  double lastExit = 0;
  for (;;) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    if (GetQueuedCompletionStatus(port, &message, &key, &detail, 50)) {
      DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
      double at = elapsed();
      if (message == JOB_OBJECT_MSG_NEW_PROCESS && id != child.dwProcessId) {
        joined.push_back({OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id), at});
      } else if (message == JOB_OBJECT_MSG_EXIT_PROCESS || message == JOB_OBJECT_MSG_ABNORMAL_EXIT_PROCESS) {
        lastExit = at;
        if (id == child.dwProcessId) run.returned = at;
      } else if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
        run.ended = true;
        run.tree = at;
        break;
      }
    } else if (elapsed() > 300) {
      break;
    }
  }
  std::vector<double> starts;  // creation of each of the program's own children
  for (const Joined& process : joined) {
    std::wstring image = ImageName(process.process);
    if (image == L"conhost.exe") {
      ++run.consoleHosts;
    } else if (image == L"explorer.exe") {
      ++run.desktops;
    } else if (image != L"winemenubuilder.exe") {
      starts.push_back(process.at);
    }
    if (process.process != nullptr) CloseHandle(process.process);
  }
  run.children = static_cast<int>(starts.size());
  std::vector<double> gaps;
  for (size_t i = 1; i < starts.size(); ++i) gaps.push_back(starts[i] - starts[i - 1]);
  run.perStart = Median(gaps);
  if (!run.ended) run.tree = lastExit;
  CloseHandle(child.hProcess);
  CloseHandle(port);
  CloseHandle(job);
  return run;
}

struct Series {
  std::vector<Run> program, bare;
};

std::string RunText(const Run& run) {
  char text[160];
  snprintf(text, sizeof(text), "tree %6.3f s, returned %6.3f s, %5.2f ms a start, %3d console hosts%s", run.tree,
           run.returned, run.perStart * 1000, run.consoleHosts,
           run.ended ? (run.desktops ? ", the desktop started inside" : "") : ", TREE DID NOT END");
  return text;
}

void PrintRun(int pair, int pairs, const char* name, Way way, const Run& program, const Run& bare) {
  printf("pair %d of %d, %-11s %-17s: %s; bare %s; ratio %.3fx\n", pair, pairs, name, WayName(way),
         RunText(program).c_str(), RunText(bare).c_str(), program.tree / bare.tree);
  fflush(stdout);
}

void PrintFigures(const char* name, Way way, size_t children, const Series& s) {
  auto median = [](const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return Median(values);
  };
  auto hosts = [](const std::vector<Run>& runs) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.consoleHosts);
    return Median(values);
  };
  std::vector<double> ratios;
  for (size_t i = 0; i < s.program.size(); ++i) ratios.push_back(s.program[i].tree / s.bare[i].tree);
  printf("%s %s (%zu children, %zu alternating pairs, medians):\n", name, WayName(way), children, s.program.size());
  for (int which = 0; which < 2; ++which) {
    const std::vector<Run>& runs = which == 0 ? s.program : s.bare;
    printf("  %-12s whole tree %7.3f s, returned after %7.3f s, %6.2f ms a start, %3.0f console hosts\n",
           which == 0 ? name : "bare spawner", median(runs, &Run::tree), median(runs, &Run::returned),
           median(runs, &Run::perStart) * 1000, hosts(runs));
  }
  printf("  ratio to the bare spawner, whole tree: %.3fx (median of the pairs' ratios %.3fx); until return: %.3fx;"
         " a start: %.3fx\n",
         median(s.program, &Run::tree) / median(s.bare, &Run::tree), Median(ratios),
         median(s.program, &Run::returned) / median(s.bare, &Run::returned),
         median(s.program, &Run::perStart) / median(s.bare, &Run::perStart));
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
  // starts; the measured runs have the trace off. RunTree starts Wine's
  // desktop process first, outside every job, where it stays for the
  // measured runs (a desktop started inside would be measured with them).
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
  SetEnvironmentVariableW(L"KTR_SETUP_LOG", nullptr);

  struct Measured {
    const char* name;
    std::wstring program, bare;
    size_t children;
    Series ways[2];
  };
  Measured measured[] = {
      {"configure", L"\"" + install.configure + L"\"", bare + L"\"" + configureList + L"\"", configureLines.size(), {}},
      {"unconfigure", L"\"" + install.unconfigure + L"\" -INSTALL", bare + L"\"" + unconfigureList + L"\"",
       unconfigureLines.size(), {}},
  };
  const Way ways[] = {Way::kConsole, Way::kNoConsole};
  for (int i = 0; i < pairs; ++i) {
    for (Way way : ways) {
      for (Measured& m : measured) {
        Series& series = m.ways[way == Way::kConsole ? 0 : 1];
        series.program.push_back(MeasureTree(m.program, way));
        series.bare.push_back(MeasureTree(m.bare, way));
        PrintRun(i + 1, pairs, m.name, way, series.program.back(), series.bare.back());
      }
    }
  }
  printf("\n");
  for (Way way : ways) {
    for (const Measured& m : measured) PrintFigures(m.name, way, m.children, m.ways[way == Way::kConsole ? 0 : 1]);
  }
  double inProcess = InProcessWrites(119);
  printf("in-process reference: the same number of values (119) written with RegSetValueExW: %.4f s\n", inProcess);
  return 0;
}
