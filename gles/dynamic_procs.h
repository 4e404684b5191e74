#pragma once
// The extension and ES 3 procedures the game asks eglGetProcAddress for: the
// names the bridge wraps, and whether the host really implements one (the
// host's loader hands out a callable stub for any "gl" name at all).
#include <string>
#include <vector>

// Every name the bridge can wrap, in table order.
std::vector<std::string> DynamicProcNames();
// A core name when the host's ES version (major * 10 + minor) is at least the
// one that brought it, a suffixed name when its extension is listed (EGL
// extensions for "egl" names). False for names the bridge does not wrap.
bool HostProvidesProc(const std::string& name, int glesVersion, const std::string& glExtensions,
                      const std::string& eglExtensions);
// False for the names whose wrapper does nothing (the debug markers): they
// are answered without asking the host.
bool DynamicProcCallsHost(const std::string& name);
