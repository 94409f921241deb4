// Managed assemblies: the API and policy assemblies of every API version and
// the two core assemblies go into the global assembly cache through the
// product's GACInstall.exe, the API folders are recorded for the .NET tools,
// and ngenwrapper.exe generates the native images.
#pragma once

#include "product.h"

// The two cache installs and three registry values of one API version.
void RegisterApiVersion(const wchar_t* installRoot, const ApiVersion& version,
                        const wchar_t* versionText, const wchar_t* productFolder);

// RegisterApiVersion for every row of the API version table, in order.
void RegisterApiVersions(const wchar_t* installRoot, const wchar_t* versionText,
                         const wchar_t* productFolder);

// The Geometry and Foundation cache installs, then native-image generation
// unless SKIPNGEN is exactly "1".
void InstallCoreAssemblies(const wchar_t* installRoot);
