#include "adminenv.h"

#include "handles.h"

#include <aclapi.h>

#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kMachineStore[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr wchar_t kUserStore[] = L"Environment";

UniqueKey OpenStore(int scope, DWORD* error) {
  HKEY key = nullptr;
  LONG opened = scope == kMachineScope
                    ? RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineStore, 0, KEY_ALL_ACCESS, &key)
                    : RegOpenKeyExW(HKEY_CURRENT_USER, kUserStore, 0, KEY_ALL_ACCESS, &key);
  *error = static_cast<DWORD>(opened);
  return UniqueKey(opened == ERROR_SUCCESS ? key : nullptr);
}

const wchar_t* StoreName(int scope) {
  return scope == kMachineScope ? L"machine" : L"user";
}

// A store that did not open: the step failed with the open's error, and
// the design's routines return E_FAIL for it.
Outcome StoreNotOpened(DWORD error) {
  Outcome failed(Result::kFailed, error);
  failed.code = E_FAIL;
  failed.detail = L"the store did not open";
  return failed;
}

// Deletes the value from one store; on success clears it in this process
// and broadcasts.
Outcome DeleteFromStore(const wchar_t* name, int scope) {
  DWORD error = 0;
  UniqueKey store = OpenStore(scope, &error);
  if (store) error = static_cast<DWORD>(RegDeleteValueW(store.get(), name));
  Outcome deleted = store ? DeletionOutcome(error == ERROR_SUCCESS, error) : StoreNotOpened(error);
  TraceOutcome(std::wstring(L"environment delete ") + StoreName(scope) + L" " + name, deleted);
  if (deleted.outcome != Result::kDone) return deleted;
  SetEnvironmentVariableW(name, nullptr);
  BroadcastEnvironmentChange();
  return deleted;
}

HRESULT CodeOf(const Outcome& outcome) { return FAILED(outcome.code) ? outcome.code : S_OK; }

}  // namespace

int IsUserAdmin() {
  HANDLE opened = nullptr;
  // Only ERROR_NO_TOKEN, meaning the thread does not impersonate, leads on to the process token;
  // any other error gives 0.
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_DUPLICATE | TOKEN_QUERY, TRUE, &opened)) {
    if (GetLastError() != ERROR_NO_TOKEN) return 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &opened)) return 0;
  }
  UniqueHandle token(opened);

  HANDLE duplicated = nullptr;
  // AccessCheck accepts only an impersonation token, and a process token is a primary one.
  if (!DuplicateToken(token.get(), SecurityImpersonation, &duplicated)) return 0;
  UniqueHandle impersonation(duplicated);

  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID allocated = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &allocated)) {
    return 0;
  }
  UniqueSid admins(allocated);

  LocalPtr<void> descriptor(LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
  if (!descriptor || !InitializeSecurityDescriptor(descriptor.get(), SECURITY_DESCRIPTOR_REVISION)) {
    return 0;
  }
  // The ACL header and room for exactly one access-allowed entry.
  DWORD aclSize = 16 + GetLengthSid(admins.get());
  // 16 is 8 bytes of ACL header plus 8 of entry header and access mask; the Administrators SID
  // takes another 16, so the list is 32 bytes.
  LocalPtr<ACL> acl(static_cast<ACL*>(LocalAlloc(LPTR, aclSize)));
  if (!acl || !InitializeAcl(acl.get(), aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl.get(), ACL_REVISION, 3, admins.get())) {
    return 0;
  }
  if (!SetSecurityDescriptorDacl(descriptor.get(), TRUE, acl.get(), FALSE)) return 0;
  // AccessCheck fails on a descriptor without owner and group, so both are set although the access
  // list decides.
  SetSecurityDescriptorGroup(descriptor.get(), admins.get(), FALSE);
  SetSecurityDescriptorOwner(descriptor.get(), admins.get(), FALSE);
  if (!IsValidSecurityDescriptor(descriptor.get())) return 0;

  GENERIC_MAPPING mapping = {1, 2, 0, 3};
  BYTE privileges[20] = {};
  DWORD privilegesLength = sizeof(privileges);
  DWORD granted = 0;
  BOOL status = FALSE;
  // The return value says whether the check ran, status whether right 1, part of the 3 in the
  // entry, was granted. Under UAC an administrator's unelevated token holds the group for denial
  // only, so the answer is 0.
  if (!AccessCheck(descriptor.get(), impersonation.get(), 1, &mapping,
                   reinterpret_cast<PRIVILEGE_SET*>(privileges), &privilegesLength, &granted,
                   &status)) {
    return 0;
  }
  return status ? 1 : 0;
}

Outcome StoreEnvironmentValue(const wchar_t* name, const void* data, DWORD type, int scope) {
  bool text = type == REG_SZ || type == REG_EXPAND_SZ;
  std::wstring what = std::wstring(L"environment set ") + StoreName(scope) + L" " + name +
                      (text ? std::wstring(L" = ") + static_cast<const wchar_t*>(data) : std::wstring());
  DWORD error = 0;
  UniqueKey store = OpenStore(scope, &error);
  if (!store) {
    TraceOutcome(what, StoreNotOpened(error));
    return StoreNotOpened(error);
  }
  DWORD size = text ? static_cast<DWORD>((std::wcslen(static_cast<const wchar_t*>(data)) + 1) * sizeof(wchar_t)) : 4;
  LONG written = RegSetValueExW(store.get(), name, 0, type, static_cast<const BYTE*>(data), size);
  Outcome stored = OutcomeOf(written == ERROR_SUCCESS, static_cast<DWORD>(written));
  TraceOutcome(what, stored);
  if (stored.outcome != Result::kDone) return stored;
  if (type == REG_SZ) SetEnvironmentVariableW(name, static_cast<const wchar_t*>(data));
  BroadcastEnvironmentChange();
  return stored;
}

Outcome RemoveEnvironmentValue(const wchar_t* name, int scope) {
  Steps steps;
  steps.Add(DeleteFromStore(name, kUserScope));
  if (scope == kMachineScope) steps.Add(DeleteFromStore(name, kMachineScope));
  return steps.Summary();
}

HRESULT SetEnvironmentValue(const wchar_t* name, const void* data, DWORD type, int scope) {
  if (scope != kMachineScope && scope != kUserScope) return E_INVALIDARG;
  return CodeOf(StoreEnvironmentValue(name, data, type, scope));
}

HRESULT DeleteEnvironmentValue(const wchar_t* name, int scope) {
  if (scope != kMachineScope && scope != kUserScope) return E_INVALIDARG;
  // E_FAIL when the scope's own store did not open; the user's store,
  // tried first at machine scope too, does not count then.
  Outcome user = DeleteFromStore(name, kUserScope);
  if (scope == kUserScope) return CodeOf(user);
  return CodeOf(DeleteFromStore(name, kMachineScope));
}

void BroadcastEnvironmentChange() {
  DWORD_PTR reply = 0;
  // The time-out counts for each window, so several hung programs can add up to more than 50 ms.
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                      reinterpret_cast<LPARAM>(L"Environment"), SMTO_NORMAL, 50, &reply);
}

OwnedAcl BuildEveryoneAcl() {
  SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
  PSID allocated = nullptr;
  if (!AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0,
                                &allocated)) {
    return nullptr;
  }
  UniqueSid everyone(allocated);

  EXPLICIT_ACCESS_W entry = {};
  entry.grfAccessPermissions = kEveryoneFolderRights;
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = CONTAINER_INHERIT_ACE;
  entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone.get());

  ACL* acl = nullptr;
  // The SID is copied into the new list, so it may be freed on return.
  if (SetEntriesInAclW(1, &entry, nullptr, &acl) != ERROR_SUCCESS) return nullptr;
  return OwnedAcl(acl);
}

int CreateDirectoryForEveryone(const wchar_t* path) {
  OwnedAcl acl = BuildEveryoneAcl();
  if (!acl) return 0;
  LocalPtr<void> descriptor(LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
  if (!descriptor || !InitializeSecurityDescriptor(descriptor.get(), SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(descriptor.get(), TRUE, acl.get(), FALSE)) {
    return 0;
  }
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor.get();
  attributes.bInheritHandle = FALSE;
  BOOL created = CreateDirectoryW(path, &attributes);
  TraceOutcome(std::wstring(L"folder create (everyone) ") + path, CreationOutcome(created != FALSE, GetLastError()));
  return 0;
}
