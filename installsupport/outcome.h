// What one step of a run came to, in one form for every step of the
// library: a file copied, a folder made or removed, a tool started, a value
// stored in an environment store, a shortcut saved or deleted. Each step's
// outcome is traced where it happens ("<what>: <outcome>"), and a stage
// counts the outcomes of its steps into its own (Steps). Nothing stops on a
// failure: every step runs whatever the ones before it came to.
// Below every module but the trace, which it writes through.
#pragma once

#include <windows.h>

#include <string>

enum class Result {
  kDone,     // done as asked
  kExists,   // a folder to make was already there
  kAbsent,   // nothing there to delete or remove
  kPending,  // deleted, but another process still holds the file open
  kKept,     // left as it is, on purpose (detail: why)
  kRefused,  // a rule refused it (traced where it refused)
  kSkipped,  // not tried (detail: why)
  kFailed,   // the system or the shell failed (error or code says how)
};

struct Outcome {
  Outcome(Result outcome = Result::kDone, DWORD error = ERROR_SUCCESS) : outcome(outcome), error(error) {}

  Result outcome;
  DWORD error;          // the system's error of a failure
  HRESULT code = S_OK;  // the shell's or COM's code of a failure
  std::wstring detail;  // why, for what was kept or skipped
};

// The outcome of a call that reports success, with the calling thread's
// last error when it failed.
Outcome OutcomeOf(bool succeeded, DWORD error);

// The same for a folder creation, where a folder already there is kExists,
// and for a deletion, where a value or file never there is kAbsent.
Outcome CreationOutcome(bool created, DWORD error);
Outcome DeletionOutcome(bool deleted, DWORD error);

// An outcome for the reason given, and a step skipped for it.
Outcome Because(Result result, const std::wstring& why);
Outcome Skipped(const std::wstring& why);

// True for kFailed and kRefused: what a stage counts as not done.
bool Failed(const Outcome& outcome);

// A code of the shell or COM as the trace words it: "0x" and eight
// hexadecimal digits in upper case (0x80070005).
std::wstring HresultText(HRESULT code);

// The outcome as the trace words it: "ok", "exists", "absent", "ok,
// pending", "kept[, <detail>]", "refused[, <detail>]", "skipped[,
// <detail>]", "failed (error N)", "failed (hr 0x...)" or "failed" [",
// <detail>"].
std::wstring OutcomeText(const Outcome& outcome);

// "<what>: <OutcomeText><after>", one trace line; `after` says more of how
// it went (" after 3 tries, in use").
void TraceOutcome(const std::wstring& what, const Outcome& outcome, const std::wstring& after = std::wstring());

// The outcomes of one stage's steps, counted as they come.
struct Steps {
  // Counts the step's outcome and returns it.
  const Outcome& Add(const Outcome& step);

  // The stage's outcome: kFailed with the first failure's error and "<n> of
  // <m> steps failed" when any failed; kSkipped when every step was
  // skipped; else kDone, with how many were skipped when some were.
  Outcome Summary() const;

  int taken = 0, failed = 0, skipped = 0;
  Outcome firstFailure;
};
