// The start-menu folder removal below a Programs folder that the caller
// names: what RemoveProgramsFolderIfEmpty and RemoveProgramsPathIfEmpty do
// after their lookup. Inside the library and for its tests only; the
// programs include shortcuts.h.
#pragma once

// The folder a start-menu folder name names below `programs`, removed by
// the rules of RemoveProgramsFolderIfEmpty: the name's own rules, none for
// an empty name, the shell's path limit, no Startup folder, then the chain.
// `what` and `shown` name the refused text in the trace.
void RemoveStartMenuFolder(const wchar_t* programs, const wchar_t* name, const wchar_t* what, const wchar_t* shown);

// programs + relativePath (a resolved name, "\A\B"), removed when the shell
// lists no file in it and no link stands in its chain; then each parent it
// leaves empty, stopping below `programs`. Never a Programs or a Startup
// folder of either scope.
void RemoveStartMenuFolderChain(const wchar_t* programs, const wchar_t* relativePath);
