// Shell, COM and plug-in registrations: drawing types, file extensions, the
// API assemblies, document types, the release key, the CAD controller's COM
// class, the CAD-integration plug-in and the help files, each value a row of
// the table (registryvalues.h) written in its order.
#pragma once

#include "runcontext.h"

// The registration stage. kDone exactly when the Version, Path and
// Executable values of the release key were all handed to reg.exe, which
// configure's exit code follows; its detail counts the other writes that
// were not.
Outcome RegisterComponents(const RunContext& context);

// The same for the installation at the install root: true when the release
// key's values were all handed to reg.exe.
bool RegisterComponents(const wchar_t* installRoot);
