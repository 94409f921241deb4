// Every key configure writes values in, and what unconfigure does with it:
// deletes it whole (with every key below it), deletes configure's values in
// it by name, or keeps them by design, and why. The registration and
// deletion tables of the two programs name these keys; this is the one place
// that says how they pair up. Neither program calls it: the demo reports by
// it, the README's list of what stays is written from it, and a test holds it
// against the lines both programs start.
#pragma once

#include <string>
#include <vector>

enum class AtRemoval {
  kDeletedWhole,
  kDeletedByName,
  kKeptByDesign,
};

struct RegisteredKey {
  std::wstring key;      // as configure names it
  AtRemoval atRemoval;
  const wchar_t* why;    // for a key kept by design; null otherwise
};

// The keys in the order configure first writes to them; the 45 per-version
// keys are composed with the version text, as both programs compose them.
std::vector<RegisteredKey> RegisteredKeys(const wchar_t* versionText);

// The row of `key`: the row naming it or the nearest key above it, letter
// case ignored (as Windows compares key names). Null for a key configure
// writes nothing in.
const RegisteredKey* FindRegisteredKey(const std::vector<RegisteredKey>& keys, const std::wstring& key);

// "deleted whole", "deleted by name" or "kept by design".
const wchar_t* AtRemovalText(AtRemoval atRemoval);
