// Managed assemblies: the API and policy assemblies of every API version and
// the two core assemblies go into the global assembly cache through the
// product's GACInstall.exe, the API folders are recorded for the .NET tools,
// and ngenwrapper.exe generates the native images.
#pragma once

#include "runcontext.h"

// The two cache installs and three registry values of one API version.
void RegisterApiVersion(const RunContext& context, const ApiVersion& version, Steps* steps);

// RegisterApiVersion for every row of the API version table, in order.
void RegisterApiVersions(const RunContext& context, Steps* steps);

// The Geometry and Foundation cache installs, then native-image generation
// unless SKIPNGEN is exactly "1".
Outcome InstallCoreAssemblies(const RunContext& context);
void InstallCoreAssemblies(const wchar_t* installRoot);
