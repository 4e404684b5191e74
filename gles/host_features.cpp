/*
 * Reads what the host implements into the bridge's feature flags: the ES version as major times
 * ten plus minor, and whether row-length and skip settings and pixel buffers exist. An ES 3.0 or
 * newer host counts as having all three without any extension word.
 */
#include "gles/host_features.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include "gles/gles_bridge.h"

int ParseGlesVersion(const std::string& versionText) {
  int major = 0;
  int minor = 0;
  if (std::sscanf(versionText.c_str(), "OpenGL ES %d.%d", &major, &minor) != 2 || major < 2 || minor < 0 ||
      minor > 9) {
    return 20;
  }
  return major * 10 + minor;
}

bool HasExtensionWord(const std::string& list, const std::string& name) {
  if (name.empty()) return false;
  // Each hit is checked for a space or the string's edge on both sides; in "GL_EXT_ab GL_EXT_a" a
  // search for "GL_EXT_a" first hits offset 0, is rejected by the following '_', and resumes one
  // past it.
  for (size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
    bool startsWord = at == 0 || list[at - 1] == ' ';
    size_t end = at + name.size();
    if (startsWord && (end == list.size() || list[end] == ' ')) return true;
  }
  return false;
}

void GlesBridge::ReadHostFeatures() {
  const char* eglExtensions = eglQueryString(display_, EGL_EXTENSIONS);
  hostEglExtensions_ = eglExtensions ? eglExtensions : "";
  hostGlesVersion_ = ParseGlesVersion(hostVersion_);
  maxTextureSize_ = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  hostUnpackSubimage_ = hostGlesVersion_ >= 30 || HasExtensionWord(hostExtensions_, "GL_EXT_unpack_subimage");
  hostPackSubimage_ = hostGlesVersion_ >= 30 || HasExtensionWord(hostExtensions_, "GL_NV_pack_subimage");
  hostPixelBuffers_ = hostGlesVersion_ >= 30 || HasExtensionWord(hostExtensions_, "GL_NV_pixel_buffer_object");
}
