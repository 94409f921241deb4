/*
 * Sorts the running Windows into at most one release flag and answers a few related system
 * questions. DetectWindowsRelease reads the reported version and hands it to
 * ClassifyWindowsRelease, which decides by version numbers and product type and, for 6.0 and 6.1
 * servers, also asks the system for the product type and searches the registry. A release outside
 * its cases leaves every flag clear, so callers must allow for none being set.
 */
#include "platform.h"

#include "handles.h"

#include <cwchar>

bool isWin2000(const WindowsReleaseFlags& flags) { return flags.isWin2000; }
bool isWinXP(const WindowsReleaseFlags& flags) { return flags.isWinXP; }
bool isWinServer2003(const WindowsReleaseFlags& flags) { return flags.isWinServer2003; }
bool isWinVista(const WindowsReleaseFlags& flags) { return flags.isWinVista; }
bool isWinServer2008(const WindowsReleaseFlags& flags) { return flags.isWinServer2008; }
bool isWinServer2008R2(const WindowsReleaseFlags& flags) { return flags.isWinServer2008R2; }
bool isHpcServer(const WindowsReleaseFlags& flags) { return flags.isHpcServer; }
bool isWin7(const WindowsReleaseFlags& flags) { return flags.isWin7; }
bool isWin8(const WindowsReleaseFlags& flags) { return flags.isWin8; }

namespace {

constexpr DWORD kClusterServerProduct = 18;

OSVERSIONINFOEXW ReadVersion() {
  OSVERSIONINFOEXW version = {};
  // The size must be set before the call: it tells the system that the extended structure, which
  // carries the product type, is to be filled.
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version))) {
    // A failed read leaves version 0.0 and an empty service-pack text, so no release flag gets
    // set.
    version = OSVERSIONINFOEXW{};
    version.dwOSVersionInfoSize = sizeof(version);
  }
  return version;
}

bool IsClusterServerProduct(DWORD major, DWORD minor) {
  using GetProductInfoFunction = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return false;
  // Looked up at run time because GetProductInfo first came with Vista; a direct import would keep
  // the program from loading on older systems.
  auto getProductInfo =
      reinterpret_cast<GetProductInfoFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo")));
  if (getProductInfo == nullptr) return false;
  // Stays 0 when the call fails, which then counts as no match.
  DWORD product = 0;
  getProductInfo(major, minor, 0, 0, &product);
  return product == kClusterServerProduct;
}

}  // namespace

void ClassifyWindowsRelease(DWORD major, DWORD minor, BYTE productType, WindowsReleaseFlags* flags) {
  *flags = WindowsReleaseFlags{};
  bool workstation = productType == VER_NT_WORKSTATION;
  if (major == 5) {
    if (minor == 0) flags->isWin2000 = true;
    if (minor == 1) flags->isWinXP = true;
    // Version 5.2 is shared: a workstation counts as XP, any other product type as Server 2003.
    if (minor == 2) (workstation ? flags->isWinXP : flags->isWinServer2003) = true;
    return;
  }
  if (major != 6) return;
  if (workstation) {
    if (minor == 0) flags->isWinVista = true;
    if (minor == 1) flags->isWin7 = true;
    if (minor == 2) flags->isWin8 = true;
    return;
  }
  // A server reporting 6.2 or later ends here with no flag set.
  if (minor > 1) return;
  // The registry is searched only when the product type does not settle it. On a 64-bit processor
  // the 64-bit view is asked for, since a 32-bit process would otherwise be redirected to the
  // 32-bit branch of SOFTWARE.
  if (IsClusterServerProduct(major, minor) ||
      SubkeyNameContains(L"SOFTWARE\\Microsoft", L"HPC", IsProcessor64Bit())) {
    flags->isHpcServer = true;
    return;
  }
  (minor == 0 ? flags->isWinServer2008 : flags->isWinServer2008R2) = true;
}

void DetectWindowsRelease(WindowsReleaseFlags* flags) {
  *flags = WindowsReleaseFlags{};
  OSVERSIONINFOEXW version = ReadVersion();
  ClassifyWindowsRelease(version.dwMajorVersion, version.dwMinorVersion, version.wProductType, flags);
}

bool IsProcessor64Bit() {
  OwnedString identifier = GetEnvironmentString(L"PROCESSOR_IDENTIFIER");
  if (!identifier) return false;
  for (const wchar_t* word : {L"EM64T", L"AMD64", L"Intel64"}) {
    if (std::wcsstr(identifier.get(), word) != nullptr) return true;
  }
  return false;
}

bool SubkeyNameContains(const wchar_t* keyPath, const wchar_t* pattern, bool use64BitView) {
  REGSAM view = use64BitView ? KEY_WOW64_64KEY : 0;
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
    return false;
  }
  DWORD subkeys = 0;
  {
    // This owner closes the first key at the end of the block, before the same variable receives
    // the second one, which is opened with the right to enumerate instead of to query.
    UniqueKey info(opened);
    if (RegQueryInfoKeyW(info.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      // With a count of 0 the loop below does not run and the answer is false.
      subkeys = 0;
    }
  }
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_ENUMERATE_SUB_KEYS | view, &opened) !=
      ERROR_SUCCESS) {
    return false;
  }
  UniqueKey key(opened);

  OwnedString upperPattern = AllocateString(std::wcslen(pattern) + 1);
  AsciiUpperCopy(pattern, upperPattern.get());
  bool found = false;
  for (DWORD index = 0; index < subkeys; ++index) {
    // Registry key names have at most 255 characters, so 260 holds any of them with its
    // terminator. The length is set again for each call because the call overwrites it with the
    // length of the name.
    wchar_t name[260];
    DWORD length = 260;
    if (RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      continue;
    }
    wchar_t upperName[260];
    AsciiUpperCopy(name, upperName);
    // Both sides are in upper case here, so a subkey named "MyHpcTools" matches the pattern "HPC".
    if (std::wcsstr(upperName, upperPattern.get()) != nullptr) found = true;
  }
  return found;
}

// The version structure is local, so its text is copied. The returned pointer belongs to the
// holder and is valid only while the holder keeps that string; the caller must not free it.
wchar_t* GetServicePackText(OwnedString* holder) {
  OSVERSIONINFOEXW version = ReadVersion();
  *holder = CopyString(version.szCSDVersion);
  return holder->get();
}
