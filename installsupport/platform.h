// Windows platform detection: the release and edition from the version the
// system reports (the manifest declares Vista and 7, so later releases
// report 6.2), a 64-bit processor, the service-pack text, and a search of
// registry subkey names.
#pragma once

#include "text.h"

// Nine flags, all cleared before each detection; at most one is set.
struct WindowsReleaseFlags {
  bool isWin2000;
  bool isWinXP;
  bool isWinServer2003;
  bool isWinVista;
  bool isWinServer2008;
  bool isWinServer2008R2;
  bool isHpcServer;
  bool isWin7;
  bool isWin8;
};

bool isWin2000(const WindowsReleaseFlags& flags);
bool isWinXP(const WindowsReleaseFlags& flags);
bool isWinServer2003(const WindowsReleaseFlags& flags);
bool isWinVista(const WindowsReleaseFlags& flags);
bool isWinServer2008(const WindowsReleaseFlags& flags);
bool isWinServer2008R2(const WindowsReleaseFlags& flags);
bool isHpcServer(const WindowsReleaseFlags& flags);
bool isWin7(const WindowsReleaseFlags& flags);
bool isWin8(const WindowsReleaseFlags& flags);

void DetectWindowsRelease(WindowsReleaseFlags* flags);

// The flags for a reported version; productType 1 is a workstation. The HPC
// editions of 6.0 and 6.1 servers are recognised by GetProductInfo's type
// 18, else by a subkey of HKLM\SOFTWARE\Microsoft whose name holds "HPC".
void ClassifyWindowsRelease(DWORD major, DWORD minor, BYTE productType, WindowsReleaseFlags* flags);

// 1 when PROCESSOR_IDENTIFIER holds "EM64T", "AMD64" or "Intel64".
bool IsProcessor64Bit();

// 1 when a subkey of HKLM\keyPath has a name holding the pattern, a to z
// compared without regard to case.
bool SubkeyNameContains(const wchar_t* keyPath, const wchar_t* pattern, bool use64BitView);

// The service-pack text as a new owned string, also stored through holder.
wchar_t* GetServicePackText(OwnedString* holder);
