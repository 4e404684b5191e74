#pragma once
// What the host's GL and EGL say they implement: the ES version and whole
// extension words. The bridge reads them once, at Init.
#include <string>

// major * 10 + minor from a GL_VERSION text such as "OpenGL ES 3.2 Mesa";
// 20 (the context the bridge asks for) when the text says no ES version.
int ParseGlesVersion(const std::string& versionText);
// Whether name is one of the space-separated words of list.
bool HasExtensionWord(const std::string& list, const std::string& name);
