#include "registrytext.h"

#include "handles.h"
#include "text.h"

#include <cwchar>
#include <memory>
#include <string>

void ReadRegistryString(HKEY root, const wchar_t* subkey, wchar_t* destination, const wchar_t* valueName) {
  HKEY opened = nullptr;
  if (RegOpenKeyW(root, subkey, &opened) != ERROR_SUCCESS) return;
  UniqueKey key(opened);
  // 260 bytes of data and two more for a terminator that the data may lack.
  wchar_t data[131] = {};
  DWORD bytes = 260;
  // Data over 260 bytes fails here with ERROR_MORE_DATA, so a long value is emptied, not cut.
  if (RegQueryValueExW(key.get(), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &bytes) !=
      ERROR_SUCCESS) {
    destination[0] = L'\0';
    return;
  }
  // bytes now holds the size read: 260 gives index 130, the last element, and an odd size drops
  // its half character.
  data[bytes / sizeof(wchar_t)] = L'\0';
  std::wcscpy(destination, data);
}

int ShowInformation(const wchar_t* text) {
  return MessageBoxW(nullptr, text, L"INFORMATION", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
}

void ShowSystemErrorText(int error) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast. Inserts are
  // ignored because no arguments are supplied for them.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_FROM_SYSTEM,
                                nullptr, static_cast<DWORD>(error), 0x0400, reinterpret_cast<wchar_t*>(&text),
                                0, nullptr);
  LocalPtr<wchar_t> owned(text);
  if (length == 0 || !owned) {
    std::wstring fallback = L"Unknown error " + std::to_wstring(error) + L".";
    ShowInformation(fallback.c_str());
    return;
  }
  ShowInformation(owned.get());
}

int SetDialogItemText(const wchar_t* text, HWND dialog, int item) {
  return SetWindowTextW(GetDlgItem(dialog, item), text);
}

int LoadResourceStringUtf8(int base, HINSTANCE module, int offset, wchar_t* destination, int size) {
  constexpr int kStringBuffer = 4160;
  std::unique_ptr<wchar_t[]> loaded(new wchar_t[kStringBuffer]);
  if (LoadStringW(module, static_cast<UINT>(base + offset), loaded.get(), kStringBuffer) <= 0) {
    loaded[0] = L'\0';
  }
  // For example, "é" is stored as the two characters "Ã©"; code page 1252 turns them back into the
  // bytes C3 A9, which decode to "é".
  int bytes = WideCharToMultiByte(1252, 0, loaded.get(), -1, nullptr, 0, nullptr, nullptr);
  std::unique_ptr<char[]> narrow(new char[bytes + 1]);
  WideCharToMultiByte(1252, 0, loaded.get(), -1, narrow.get(), bytes + 1, nullptr, nullptr);
  int characters = MultiByteToWideChar(CP_UTF8, 0, narrow.get(), -1, destination, size);
  // The count includes the terminator, so "abc" returns 5. A string that did not load counts as
  // empty and returns 2.
  return characters + 1;
}

namespace {

OwnedString LoadRepaired(int base, HINSTANCE module, int offset) {
  // The extra 1 in the result is only spare room here.
  int needed = LoadResourceStringUtf8(base, module, offset, nullptr, 0);
  OwnedString text = AllocateString(needed);
  LoadResourceStringUtf8(base, module, offset, text.get(), needed);
  return text;
}

}  // namespace

void SetDialogItemResourceText(int base, HINSTANCE module, HWND dialog, int item, int offset) {
  OwnedString text = LoadRepaired(base, module, offset);
  SetWindowTextW(GetDlgItem(dialog, item), text.get());
}

void SetWindowResourceText(int base, HINSTANCE module, HWND window, int offset) {
  OwnedString text = LoadRepaired(base, module, offset);
  SetWindowTextW(window, text.get());
}
