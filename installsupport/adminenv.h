// Administrator check, access control and persistent environment variables.
// The environment stores are changed directly through the registry of the
// running process; everything else the programs register goes through reg.exe.
#pragma once

#include <windows.h>

#include "handles.h"
#include "outcome.h"

// Scope: 1 is the machine's environment store and the all-users start menu,
// 0 the user's. IsUserAdmin returns exactly one of the two.
constexpr int kMachineScope = 1;
constexpr int kUserScope = 0;

// 1 when the thread's token (the process's when the thread does not
// impersonate) is granted access by a descriptor that admits the built-in
// Administrators group alone; 0 otherwise and on every failure.
int IsUserAdmin();

// Persists the variable in the scope's store (REG_SZ and REG_EXPAND_SZ with
// their terminator, every other type as 4 bytes), sets a REG_SZ value in this
// process too, and broadcasts the change. E_INVALIDARG for a scope other than
// 0 or 1, E_FAIL when the store does not open, else S_OK (also when the
// write itself fails).
HRESULT SetEnvironmentValue(const wchar_t* name, const void* data, DWORD type, int scope);

// The same as what it came to, traced "environment set <store> <name> =
// <value>: <outcome>": kFailed with E_FAIL as its code when the store did
// not open, with the write's error when the write failed.
Outcome StoreEnvironmentValue(const wchar_t* name, const void* data, DWORD type, int scope);

// Removes the variable from the user store and, at machine scope, from the
// machine store; each removal also clears it in this process and broadcasts.
// E_FAIL when the scope's own store did not open.
HRESULT DeleteEnvironmentValue(const wchar_t* name, int scope);

// The same as what it came to: each store's deletion traced "environment
// delete <store> <name>: ok", "absent" or "failed (error N)".
Outcome RemoveEnvironmentValue(const wchar_t* name, int scope);

// Tells the running programs that the environment changed (50 ms time-out).
void BroadcastEnvironmentChange();

// Creates the folder's last component with an access list that gives the
// Everyone group broad rights (not WRITE_DAC), inherited by sub-folders.
// Always 0.
int CreateDirectoryForEveryone(const wchar_t* path);

// The rights that CreateDirectoryForEveryone grants: read, write, execute,
// READ_CONTROL, DELETE and the object-specific rights 0 to 12. WRITE_DAC is
// left out so that no user can rewrite the folder's access list.
constexpr DWORD kEveryoneFolderRights = 0xE0031FFF;

using OwnedAcl = LocalPtr<ACL>;

// The access list that CreateDirectoryForEveryone puts on the folder: one
// SET_ACCESS entry for S-1-1-0, inherited by containers. Null on failure.
OwnedAcl BuildEveryoneAcl();
