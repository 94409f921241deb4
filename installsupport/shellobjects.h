// The shell's COM objects, the one place where the library uses COM: the
// shell link object that saves a shortcut file, and the desktop folder that
// tells what the shell lists in a folder. Both run in the calling thread's
// apartment, which belongs to the caller (ComInitialization in handles.h);
// without one nothing is saved or listed, and the results say so.
#pragma once

#include <windows.h>

// What a shortcut file holds, in the order the shell link object is given it.
struct ShortcutProperties {
  const wchar_t* target;  // quoted, as the start-menu shortcut's is
  const wchar_t* arguments;
  const wchar_t* workingDirectory;
  const wchar_t* description;
  const wchar_t* iconFile;
  int iconIndex;
  int showCommand;
};

enum class SaveOutcome {
  kSaved,
  kNoShellLink,    // the shell link object could not be created (code)
  kNoPersistFile,  // it has no persist interface (code)
  kSaveFailed,     // IPersistFile::Save failed (code)
};

struct SaveResult {
  SaveOutcome outcome;
  HRESULT code;
};

// Creates the shell link object, sets the target, arguments, working folder,
// description, icon and show command in that order, and saves it to the
// path (passed as a system string made for the call).
SaveResult SaveShellLink(const wchar_t* path, const ShortcutProperties& properties);

struct ShellListing {
  HRESULT code = S_OK;     // the failing COM code when the shell could not list the folder
  bool listsFile = false;  // a non-folder item, hidden ones not included
};

// Asks the shell what it lists in the folder, as RemoveFolderIfEmpty does:
// the desktop folder object, the folder parsed and bound, its non-folder
// items enumerated, and one of them asked for. Every object is released
// before it returns, so nothing of the shell holds the folder afterwards.
ShellListing ListFolderAsTheShellDoes(const wchar_t* path);
