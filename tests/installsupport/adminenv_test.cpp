/*
 * Exercises the administrator check, the environment variable setters and deleters, and the
 * creation of a directory open to everyone, against the real registry, process environment and
 * file system. The environment tests share one variable name and look at three places for it: the
 * machine store, the user store and this process. The fixture clears all three before and after
 * each of its tests, so they can run in any order. The process must run as an administrator,
 * because the first test expects that and others write under HKEY_LOCAL_MACHINE.
 */
#include "adminenv.h"

#include "testsupport.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <thread>

namespace {

const wchar_t kMachineStore[] = L"System\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t kName[] = L"KTR_UNIT_VARIABLE";

// Picks the subkey from the root, since the two hives keep environment variables under different
// paths. An empty result means the value is absent.
std::optional<ktr::RegValue> Stored(HKEY root) {
  return ktr::ReadValue(root, root == HKEY_LOCAL_MACHINE ? kMachineStore : L"Environment", kName);
}

class EnvironmentStores : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  void Clean() {
    ktr::DeleteValue(HKEY_LOCAL_MACHINE, kMachineStore, kName);
    ktr::DeleteValue(HKEY_CURRENT_USER, L"Environment", kName);
    // A null value removes the variable from this process, which the registry deletions above do
    // not do.
    SetEnvironmentVariableW(kName, nullptr);
  }
};

TEST(IsUserAdmin, AdministratorProcessAndNonAdministratorImpersonation) {
  EXPECT_EQ(IsUserAdmin(), 1);
  HANDLE restricted = ktr::CreateNonAdminToken();
  ASSERT_NE(restricted, nullptr);
  HANDLE impersonation = nullptr;
  // SetThreadToken accepts only an impersonation token, so one is made from the restricted token
  // first.
  ASSERT_TRUE(DuplicateToken(restricted, SecurityImpersonation, &impersonation));
  // Starts at -1 so that a result never written cannot pass for 0 or 1.
  int impersonated = -1;
  // Impersonation belongs to a thread, so a short-lived one keeps it off the test runner. Joining
  // before the check makes the captured result ready to read.
  std::thread([&] {
    SetThreadToken(nullptr, impersonation);
    impersonated = IsUserAdmin();
    RevertToSelf();
  }).join();
  EXPECT_EQ(impersonated, 0) << "the impersonated token, not the process's, decides";
  // A fresh thread without a token of its own falls back to the process token, so the answer is 1
  // again.
  int other = -1;
  std::thread([&] { other = IsUserAdmin(); }).join();
  EXPECT_EQ(other, 1);
  CloseHandle(impersonation);
  CloseHandle(restricted);
}

TEST_F(EnvironmentStores, ScopeOtherThanZeroOrOneIsRejected) {
  EXPECT_EQ(SetEnvironmentValue(kName, L"x", REG_SZ, 2), E_INVALIDARG);
  EXPECT_EQ(DeleteEnvironmentValue(kName, 2), E_INVALIDARG);
  EXPECT_EQ(SetEnvironmentValue(kName, L"x", REG_SZ, -1), E_INVALIDARG);
  EXPECT_FALSE(Stored(HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(Stored(HKEY_CURRENT_USER));
  EXPECT_FALSE(ktr::GetEnv(kName));
}

TEST_F(EnvironmentStores, StringAtUserScopeIsStoredWithTerminatorAndSetHere) {
  EXPECT_EQ(SetEnvironmentValue(kName, L"abcd", REG_SZ, kUserScope), S_OK);
  auto value = Stored(HKEY_CURRENT_USER);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
  // Four characters plus the terminator are 5 wide characters of 2 bytes each, hence 10.
  EXPECT_EQ(value->data.size(), 10u);
  EXPECT_EQ(ktr::GetEnv(kName), std::wstring(L"abcd"));
  EXPECT_FALSE(Stored(HKEY_LOCAL_MACHINE)) << "user scope never touches the machine store";
}

TEST_F(EnvironmentStores, ExpandableStringLeavesTheProcessAlone) {
  EXPECT_EQ(SetEnvironmentValue(kName, L"%SystemRoot%\\x", REG_EXPAND_SZ, kMachineScope), S_OK);
  auto value = Stored(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(value->Text(), L"%SystemRoot%\\x");
  EXPECT_FALSE(ktr::GetEnv(kName));
}

TEST_F(EnvironmentStores, OtherTypesWriteExactlyFourBytes) {
  // Distinct bytes, more than are stored, show both where the copy starts and where it stops.
  const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(SetEnvironmentValue(kName, data, REG_BINARY, kUserScope), S_OK);
  auto value = Stored(HKEY_CURRENT_USER);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->data, (std::vector<BYTE>{1, 2, 3, 4}));
  EXPECT_FALSE(ktr::GetEnv(kName));
}

TEST_F(EnvironmentStores, MachineScopeDeletionTakesBothStoresAndTheProcess) {
  ktr::SetString(HKEY_LOCAL_MACHINE, kMachineStore, kName, L"machine");
  ktr::SetString(HKEY_CURRENT_USER, L"Environment", kName, L"user");
  SetEnvironmentVariableW(kName, L"here");
  EXPECT_EQ(DeleteEnvironmentValue(kName, kMachineScope), S_OK);
  EXPECT_FALSE(Stored(HKEY_CURRENT_USER));
  EXPECT_FALSE(Stored(HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(ktr::GetEnv(kName));
}

TEST_F(EnvironmentStores, UserScopeDeletionLeavesTheMachineStore) {
  ktr::SetString(HKEY_LOCAL_MACHINE, kMachineStore, kName, L"machine");
  ktr::SetString(HKEY_CURRENT_USER, L"Environment", kName, L"user");
  EXPECT_EQ(DeleteEnvironmentValue(kName, kUserScope), S_OK);
  EXPECT_FALSE(Stored(HKEY_CURRENT_USER));
  EXPECT_TRUE(Stored(HKEY_LOCAL_MACHINE));
}

TEST_F(EnvironmentStores, DeletingAVariableThatIsNowhereSucceedsAndChangesNothing) {
  SetEnvironmentVariableW(kName, L"only in this process");
  std::wstring folder = ktr::ScratchFolder(L"envtrace");
  {
    ktr::ScopedEnv log(L"KTR_SETUP_LOG", (folder + L"\\trace.log").c_str());
    EXPECT_EQ(DeleteEnvironmentValue(kName, kMachineScope), S_OK);
    EXPECT_EQ(DeleteEnvironmentValue(kName, kUserScope), S_OK);
  }
  // With neither store holding the name, the process copy survives, whereas the machine deletion
  // that finds both stored values clears it.
  EXPECT_EQ(ktr::GetEnv(kName), std::wstring(L"only in this process"));
  std::wstring name = kName;
  EXPECT_EQ(ktr::TraceEvents(folder + L"\\trace.log"),
            (std::vector<std::wstring>{L"environment delete user " + name + L": absent",
                                       L"environment delete machine " + name + L": absent",
                                       L"environment delete user " + name + L": absent"}));
  ktr::RemoveTree(folder);
}

TEST(CreateDirectoryForEveryone, AccessListGrantsEveryoneWithoutWriteDac) {
  OwnedAcl acl = BuildEveryoneAcl();
  ASSERT_TRUE(acl);
  ULONG count = 0;
  EXPLICIT_ACCESS_W* entries = nullptr;
  ASSERT_EQ(GetExplicitEntriesFromAclW(acl.get(), &count, &entries), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(entries[0].grfInheritance, static_cast<DWORD>(CONTAINER_INHERIT_ACE));
  EXPECT_EQ(entries[0].Trustee.TrusteeForm, TRUSTEE_IS_SID);
  ACCESS_ALLOWED_ACE* ace = nullptr;
  ASSERT_TRUE(GetAce(acl.get(), 0, reinterpret_cast<void**>(&ace)));
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace->Mask & WRITE_DAC, 0u);
  EXPECT_EQ(ace->Mask & WRITE_OWNER, 0u);
  // The 3 in 0x00030000 covers DELETE and READ_CONTROL; WRITE_DAC (0x00040000) and WRITE_OWNER
  // (0x00080000) stay clear.
  EXPECT_EQ(ace->Mask, 0xE0031FFFu);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  // The SID is stored inside the entry itself, beginning at SidStart, so its address serves as the
  // SID pointer.
  EXPECT_TRUE(EqualSid(&ace->SidStart, everyone));
  FreeSid(everyone);
  LocalFree(entries);

  std::wstring folder = ktr::ScratchFolder(L"everyone") + L"\\shared";
  EXPECT_EQ(CreateDirectoryForEveryone(folder.c_str()), 0);
  EXPECT_TRUE(ktr::Exists(folder));
  // An existing directory also yields 0, as does a missing parent below, where nothing is created.
  // Only the existence checks tell these outcomes apart.
  EXPECT_EQ(CreateDirectoryForEveryone(folder.c_str()), 0);
  EXPECT_EQ(CreateDirectoryForEveryone(L"C:\\KtrTest\\no parent\\child"), 0);
  EXPECT_FALSE(ktr::Exists(L"C:\\KtrTest\\no parent"));
  ktr::RemoveTree(L"C:\\KtrTest\\everyone");
}

}  // namespace
