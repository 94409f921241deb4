// Properties: checks that generate their cases from a seed and ask Windows
// itself for the answer (how a command line splits, what reg.exe stores,
// what a folder name resolves to), so that they reach the spellings of an
// input that no test names one by one.
//
// In the suite each property runs a fixed number of cases from a fixed
// seed, so a run is the same every time. A campaign (scripts/properties)
// runs many more from a new seed; any failure prints the seed of the case
// that failed, and that seed replays the case alone:
//   KTR_PROPERTY_SEED   the first case's seed (decimal or 0x hexadecimal)
//   KTR_PROPERTY_SCALE  how many times the suite's number of cases to run
//   KTR_PROPERTY_CASES  exactly this many cases (1 replays one case)
// Case i+1's seed follows from case i's (NextCaseSeed), so the seed a
// failure prints starts a run at that very case.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ktr::property {

// A small generator with the same sequence on every compiler and library
// (SplitMix64), so that a seed means the same case everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  size_t Below(size_t bound);  // from 0 to bound - 1; bound > 0
  size_t Between(size_t low, size_t high);  // both included
  bool OneIn(size_t n);
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  uint64_t state_;
};

uint64_t NextCaseSeed(uint64_t seed);

// A text of minPieces to maxPieces pieces drawn from `pieces`.
std::wstring Compose(Random& random, const std::vector<std::wstring>& pieces, size_t minPieces, size_t maxPieces);

// Smaller texts to try in place of one that failed: halves, then the text
// without one of its units, then with one unit made a plain letter.
std::vector<std::wstring> SmallerTexts(const std::wstring& text);

// Smaller lists to try in place of one that failed: without one of its
// texts, then with one text made smaller (SmallerTexts).
std::vector<std::vector<std::wstring>> SmallerTextLists(const std::vector<std::wstring>& texts);

// A text as a failure shows it, in quotes: printable ASCII as it is, a
// backslash and a quote escaped, every other unit as \uXXXX.
std::string Show(const std::wstring& text);
// Bytes as a failure shows them: printable ASCII as it is, the rest \xNN.
std::string ShowBytes(const std::string& bytes);

// The seed and the number of cases of one run (see the top of the file).
struct Run {
  uint64_t seed;
  size_t cases;
};
Run RunFor(uint64_t suiteSeed, size_t suiteCases);

// "0x" and the seed in sixteen hexadecimal digits.
std::string SeedText(uint64_t seed);

// "property <name>: <n> cases from seed <seed>", on the test's output.
void AnnounceRun(const char* name, const Run& run);

// One property over inputs of a type: how to draw one from a generator,
// what is wrong with each input of a batch (an empty text when it holds;
// one answer per input, in order), optionally smaller inputs to try after
// a failure, and how to show one. Cases are checked `batch` at a time, so
// that a property whose answer needs processes to end (reg.exe's writes)
// waits once for many.
template <typename Input>
struct Property {
  const char* name;
  std::function<Input(Random&)> generate;
  std::function<std::vector<std::string>(const std::vector<Input>&)> check;
  std::function<std::string(const Input&)> show;
  std::function<std::vector<Input>(const Input&)> shrink = nullptr;
  size_t batch = 1;
};

// What the runner says about the case it is on when the process dies
// (a crash) or a case does not end: set by Check, read by the handlers.
void BeginCases(const char* name, uint64_t firstSeed, size_t count);
void EndCases();

// The line that replays a case: its seed, one case, the test's filter.
std::string ReplayLine(uint64_t seed, size_t cases);

// Reports the first failure (shrunk, with its seed), and the seeds of up to
// four more, as one test failure.
void ReportFailures(const char* name, const std::vector<std::string>& failures);

template <typename Input>
void Check(const Property<Input>& property, uint64_t suiteSeed, size_t suiteCases) {
  Run run = RunFor(suiteSeed, suiteCases);
  AnnounceRun(property.name, run);
  std::vector<std::string> failures;
  bool shrunk = false;
  uint64_t seed = run.seed;
  for (size_t done = 0; done < run.cases;) {
    size_t count = std::min(property.batch, run.cases - done);
    std::vector<uint64_t> seeds;
    std::vector<Input> inputs;
    for (size_t i = 0; i < count; ++i) {
      seeds.push_back(seed);
      Random random(seed);
      inputs.push_back(property.generate(random));
      seed = NextCaseSeed(seed);
    }
    BeginCases(property.name, seeds.front(), count);
    std::vector<std::string> answers = property.check(inputs);
    EndCases();
    for (size_t i = 0; i < count; ++i) {
      if (i >= answers.size() || answers[i].empty()) continue;
      std::string report =
          "case seed " + SeedText(seeds[i]) + ": " + answers[i] + "\n  input: " + property.show(inputs[i]);
      // The first failure is made as small as it can be while it still fails.
      if (!shrunk && property.shrink) {
        shrunk = true;
        Input smallest = inputs[i];
        std::string why = answers[i];
        for (int tries = 0; tries < 400;) {
          bool smaller = false;
          for (const Input& candidate : property.shrink(smallest)) {
            if (++tries >= 400) break;
            BeginCases(property.name, seeds[i], 1);
            std::vector<std::string> again = property.check({candidate});
            EndCases();
            if (!again.empty() && !again[0].empty()) {
              smallest = candidate;
              why = again[0];
              smaller = true;
              break;
            }
          }
          if (!smaller) break;
        }
        report += "\n  smallest that still fails: " + property.show(smallest) + "\n    " + why;
      }
      report += "\n  " + ReplayLine(seeds[i], 1);
      failures.push_back(report);
    }
    done += count;
  }
  ReportFailures(property.name, failures);
}

// Memory that ends where an inaccessible page begins, so that a read or a
// write one unit past the end faults at once instead of passing unseen.
class GuardedBlock {
 public:
  explicit GuardedBlock(size_t bytes);
  ~GuardedBlock();
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;
  // The block's first byte: the last of its `bytes` is the guard's neighbour.
  void* data() const { return data_; }

 private:
  void* base_ = nullptr;
  void* data_ = nullptr;
};

// An argument as the library quotes it for a command line split by the
// argv rules: in quotes, escaped by EscapeQuotedArgument.
std::wstring QuotedArgument(const std::wstring& text);

}  // namespace ktr::property
