// Shell, COM and plug-in registrations: drawing types, file extensions, the
// API assemblies, document types, the release key, the CAD controller's COM
// class, the CAD-integration plug-in and the help files.
#pragma once

// True when the Version, Path and Executable values of the release key were
// all handed to reg.exe; configure's exit code follows it.
bool RegisterComponents(const wchar_t* installRoot);

// Registers the extension under its product ProgID "VELTO v182 <ext> File".
void RegisterExtension(const wchar_t* extension, const wchar_t* openCommand,
                       const wchar_t* iconData);

// The four default values of an extension's file type.
void RegisterFileType(const wchar_t* extension, const wchar_t* progId, const wchar_t* description,
                      const wchar_t* openCommand, const wchar_t* iconData);
