#include "outcome.h"

#include "trace.h"

#include <cwchar>

Outcome OutcomeOf(bool succeeded, DWORD error) {
  return succeeded ? Outcome() : Outcome(Result::kFailed, error);
}

Outcome CreationOutcome(bool created, DWORD error) {
  return !created && error == ERROR_ALREADY_EXISTS ? Outcome(Result::kExists) : OutcomeOf(created, error);
}

Outcome DeletionOutcome(bool deleted, DWORD error) {
  return !deleted && error == ERROR_FILE_NOT_FOUND ? Outcome(Result::kAbsent) : OutcomeOf(deleted, error);
}

Outcome Because(Result result, const std::wstring& why) {
  Outcome outcome(result);
  outcome.detail = why;
  return outcome;
}

Outcome Skipped(const std::wstring& why) { return Because(Result::kSkipped, why); }

bool Failed(const Outcome& outcome) {
  return outcome.outcome == Result::kFailed || outcome.outcome == Result::kRefused;
}

std::wstring HresultText(HRESULT code) {
  // Ten characters and the terminator, whatever the code.
  wchar_t text[16];
  (void)swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
  return text;
}

std::wstring OutcomeText(const Outcome& outcome) {
  std::wstring text;
  switch (outcome.outcome) {
    case Result::kDone: text = L"ok"; break;
    case Result::kExists: text = L"exists"; break;
    case Result::kAbsent: text = L"absent"; break;
    case Result::kPending: text = L"ok, pending"; break;
    case Result::kKept: text = L"kept"; break;
    case Result::kRefused: text = L"refused"; break;
    case Result::kSkipped: text = L"skipped"; break;
    case Result::kFailed:
      if (outcome.error != ERROR_SUCCESS) {
        text = L"failed (error " + std::to_wstring(outcome.error) + L")";
      } else if (FAILED(outcome.code)) {
        text = L"failed (hr " + HresultText(outcome.code) + L")";
      } else {
        text = L"failed";
      }
      break;
  }
  return outcome.detail.empty() ? text : text + L", " + outcome.detail;
}

void TraceOutcome(const std::wstring& what, const Outcome& outcome, const std::wstring& after) {
  if (TraceEnabled()) TraceEvent(what + L": " + OutcomeText(outcome) + after);
}

const Outcome& Steps::Add(const Outcome& step) {
  ++taken;
  if (Failed(step) && failed++ == 0) firstFailure = step;
  if (step.outcome == Result::kSkipped) ++skipped;
  return step;
}

Outcome Steps::Summary() const {
  const std::wstring of = L" of " + std::to_wstring(taken) + L" steps";
  if (failed > 0) {
    Outcome summary = firstFailure;
    summary.outcome = Result::kFailed;
    summary.detail = std::to_wstring(failed) + of + L" failed";
    if (skipped > 0) summary.detail += L", " + std::to_wstring(skipped) + L" skipped";
    return summary;
  }
  if (skipped > 0 && skipped == taken) return Skipped(std::to_wstring(skipped) + of + L" skipped");
  Outcome summary;
  if (skipped > 0) summary.detail = std::to_wstring(skipped) + of + L" skipped";
  return summary;
}
