#include "property.h"

#include "processes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace ktr::property {

namespace {

uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number from the environment (decimal, or hexadecimal after 0x); false
// when the variable is not set or holds no number.
bool NumberFromEnvironment(const wchar_t* name, uint64_t* number) {
  wchar_t text[64] = L"";
  DWORD length = GetEnvironmentVariableW(name, text, 64);
  if (length == 0 || length >= 64) return false;
  wchar_t* end = nullptr;
  unsigned long long value = std::wcstoull(text, &end, 0);
  if (end == text || *end != L'\0') return false;
  *number = value;
  return true;
}

// The case the runner is on, for the two handlers below, which cannot
// reach the test's own state: the process is dying (a crash) or the case
// never ends. Written only by the test's thread, read by the handlers.
struct CurrentCases {
  const char* name = nullptr;
  uint64_t firstSeed = 0;
  size_t count = 0;
  ULONGLONG startedAt = 0;
  std::string replay;
};
CurrentCases current;
CRITICAL_SECTION currentLock;
const bool kLockMade = (InitializeCriticalSection(&currentLock), true);

void SayWhatDied(const char* what) {
  EnterCriticalSection(&currentLock);
  if (current.name != nullptr) {
    std::printf("\nPROPERTY FAILED %s: %s in the %u case(s) from seed %s\n  %s\n", current.name, what,
                static_cast<unsigned>(current.count), SeedText(current.firstSeed).c_str(), current.replay.c_str());
    std::fflush(stdout);
  }
  LeaveCriticalSection(&currentLock);
}

// A crash (a read past the end of a guarded block, say) ends the process:
// before it does, the seed of the cases it happened in is printed.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  char what[64];
  std::snprintf(what, sizeof(what), "the process crashed (exception 0x%08lx)",
                static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
  SayWhatDied(what);
  return EXCEPTION_CONTINUE_SEARCH;
}

// A case that never ends would only show as the test's time-out, without
// its seed: after this long (far beyond any case, however busy the
// machine) the seed is printed and the process ends.
constexpr ULONGLONG kCaseLimitMs = 300000;

DWORD WINAPI Watchdog(void*) {
  for (;;) {
    Sleep(1000);
    EnterCriticalSection(&currentLock);
    bool hung = current.name != nullptr && GetTickCount64() - current.startedAt > kCaseLimitMs;
    LeaveCriticalSection(&currentLock);
    if (hung) {
      SayWhatDied("a case did not end within 300 s");
      ExitProcess(3);
    }
  }
}

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetUnhandledExceptionFilter(OnUnhandledException);
  HANDLE thread = CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

}  // namespace

uint64_t Random::Next() {
  state_ += 0x9E3779B97F4A7C15ull;
  return Mix(state_);
}

size_t Random::Below(size_t bound) { return static_cast<size_t>(Next() % bound); }

size_t Random::Between(size_t low, size_t high) { return low + Below(high - low + 1); }

bool Random::OneIn(size_t n) { return Below(n) == 0; }

uint64_t NextCaseSeed(uint64_t seed) { return Mix(seed + 0x632BE59BD9B4E019ull); }

std::wstring Compose(Random& random, const std::vector<std::wstring>& pieces, size_t minPieces, size_t maxPieces) {
  std::wstring text;
  size_t count = random.Between(minPieces, maxPieces);
  for (size_t i = 0; i < count; ++i) text += random.Pick(pieces);
  return text;
}

std::vector<std::wstring> SmallerTexts(const std::wstring& text) {
  std::vector<std::wstring> smaller;
  if (text.size() >= 2) {
    smaller.push_back(text.substr(0, text.size() / 2));
    smaller.push_back(text.substr(text.size() / 2));
  }
  for (size_t at = 0; at < text.size() && at < 64; ++at) smaller.push_back(text.substr(0, at) + text.substr(at + 1));
  for (size_t at = 0; at < text.size() && at < 64; ++at) {
    if (text[at] == L'a') continue;
    std::wstring plain = text;
    plain[at] = L'a';
    smaller.push_back(plain);
  }
  return smaller;
}

std::vector<std::vector<std::wstring>> SmallerTextLists(const std::vector<std::wstring>& texts) {
  std::vector<std::vector<std::wstring>> smaller;
  for (size_t i = 0; i < texts.size() && texts.size() > 1; ++i) {
    std::vector<std::wstring> fewer = texts;
    fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
    smaller.push_back(fewer);
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    for (const std::wstring& text : SmallerTexts(texts[i])) {
      std::vector<std::wstring> one = texts;
      one[i] = text;
      smaller.push_back(one);
    }
  }
  return smaller;
}

std::string Show(const std::wstring& text) {
  std::string shown = "\"";
  for (wchar_t c : text) {
    if (c == L'\\' || c == L'"') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof(code), "\\u%04X", static_cast<unsigned>(c));
      shown += code;
    }
  }
  return shown + "\"";
}

std::string ShowBytes(const std::string& bytes) {
  std::string shown = "\"";
  for (char b : bytes) {
    unsigned char c = static_cast<unsigned char>(b);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      shown += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof(code), "\\x%02X", c);
      shown += code;
    }
  }
  return shown + "\" (" + std::to_string(bytes.size()) + " bytes)";
}

Run RunFor(uint64_t suiteSeed, size_t suiteCases) {
  Run run{suiteSeed, suiteCases};
  uint64_t number = 0;
  if (NumberFromEnvironment(L"KTR_PROPERTY_SEED", &number)) run.seed = number;
  if (NumberFromEnvironment(L"KTR_PROPERTY_SCALE", &number) && number > 0) run.cases = suiteCases * number;
  if (NumberFromEnvironment(L"KTR_PROPERTY_CASES", &number) && number > 0) run.cases = static_cast<size_t>(number);
  return run;
}

std::string SeedText(uint64_t seed) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%016llx", static_cast<unsigned long long>(seed));
  return text;
}

void AnnounceRun(const char* name, const Run& run) {
  std::printf("property %s: %u cases from seed %s\n", name, static_cast<unsigned>(run.cases),
              SeedText(run.seed).c_str());
  std::fflush(stdout);
}

std::string ReplayLine(uint64_t seed, size_t cases) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "*";
  return "replay: KTR_PROPERTY_SEED=" + SeedText(seed) + " KTR_PROPERTY_CASES=" + std::to_string(cases) +
         " scripts/properties --gtest_filter=" + filter;
}

void BeginCases(const char* name, uint64_t firstSeed, size_t count) {
  InstallHandlers();
  std::string replay = ReplayLine(firstSeed, count);
  EnterCriticalSection(&currentLock);
  current.name = name;
  current.firstSeed = firstSeed;
  current.count = count;
  current.startedAt = GetTickCount64();
  current.replay = replay;
  LeaveCriticalSection(&currentLock);
}

void EndCases() {
  EnterCriticalSection(&currentLock);
  current.name = nullptr;
  LeaveCriticalSection(&currentLock);
}

void ReportFailures(const char* name, const std::vector<std::string>& failures) {
  if (failures.empty()) return;
  std::string report = "PROPERTY FAILED " + std::string(name) + ": " + std::to_string(failures.size()) +
                       " case(s)\n" + failures.front();
  for (size_t i = 1; i < failures.size() && i < 5; ++i) {
    report += "\n" + failures[i].substr(0, failures[i].find('\n'));
  }
  ADD_FAILURE() << report;
}

GuardedBlock::GuardedBlock(size_t bytes) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  size_t page = system.dwPageSize;
  size_t pages = (bytes + page - 1) / page + 1;
  base_ = VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (base_ == nullptr) return;
  DWORD old = 0;
  char* guard = static_cast<char*>(base_) + (pages - 1) * page;
  VirtualProtect(guard, page, PAGE_NOACCESS, &old);
  data_ = guard - bytes;
}

GuardedBlock::~GuardedBlock() {
  if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}

std::wstring QuotedArgument(const std::wstring& text) {
  return L"\"" + EscapeQuotedArgument(text.c_str()) + L"\"";
}

}  // namespace ktr::property
