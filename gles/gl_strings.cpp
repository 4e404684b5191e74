/*
 * Builds the extension list the game sees and answers the guest's glGetString and glGetIntegerv.
 * Host words naming any compressed-texture family are dropped, DXT words survive only under the
 * DXT profile, and the profile's own names plus the ETC1 name are appended. GuestGetString serves
 * the renderer override, the fixed version and the built list, and GuestGetIntegerv reports the
 * off-screen framebuffer as 0.
 */
#include "gles/gl_strings.h"

#include <GLES2/gl2.h>

#include <iterator>
#include <sstream>
#include <vector>

#include "config/texture_family.h"
#include "gles/gles_bridge.h"

namespace {

// Matched as substrings anywhere in a word, so "GL_KHR_texture_compression_astc_ldr" and the
// host's own ETC1 word are both dropped.
const char* const kAlwaysDropped[] = {
    "texture_compression_bptc",  "texture_compression_rgtc", "texture_compression_astc",
    "texture_compression_pvrtc", "compressed_ATC",           "compressed_ETC",
};
const char* const kDxtWords[] = {"texture_compression_dxt", "texture_compression_s3tc"};
const char* const kDxtNames[] = {
    "GL_EXT_texture_compression_s3tc",
    "GL_EXT_texture_compression_dxt1",
    "GL_ANGLE_texture_compression_dxt3",
    "GL_ANGLE_texture_compression_dxt5",
};
const char kEtc1Name[] = "GL_OES_compressed_ETC1_RGB8_texture";

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

bool HasWord(const std::vector<std::string>& words, const std::string& name) {
  for (const std::string& word : words) {
    if (word == name) return true;
  }
  return false;
}

bool ContainsAny(const std::string& word, const char* const* parts, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (word.find(parts[i]) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Whole words only: either the S3TC word alone, or all three of the DXT1, DXT3 and DXT5 words
// together.
bool HostHasDxt(const std::string& hostExtensions) {
  std::vector<std::string> words = Words(hostExtensions);
  return HasWord(words, "GL_EXT_texture_compression_s3tc") ||
         (HasWord(words, "GL_EXT_texture_compression_dxt1") && HasWord(words, "GL_ANGLE_texture_compression_dxt3") &&
          HasWord(words, "GL_ANGLE_texture_compression_dxt5"));
}

// Example: host "GL_OES_depth24 GL_IMG_texture_compression_pvrtc" with the PVRTC profile gives
// "GL_OES_depth24 GL_IMG_texture_compression_pvrtc GL_OES_compressed_ETC1_RGB8_texture", the PVRTC
// word dropped and then appended again.
std::string BuildGuestExtensions(const std::string& hostExtensions, int textureProfile) {
  std::vector<std::string> kept;
  for (const std::string& word : Words(hostExtensions)) {
    if (ContainsAny(word, kAlwaysDropped, std::size(kAlwaysDropped))) continue;
    if (textureProfile != kTextureFamilyDxt && ContainsAny(word, kDxtWords, std::size(kDxtWords))) continue;
    kept.push_back(word);
  }
  std::string list;
  for (const std::string& word : kept) {
    if (!list.empty()) list += ' ';
    list += word;
  }
  switch (textureProfile) {
    case kTextureFamilyAtc:
      list += " GL_AMD_compressed_ATC_texture";
      break;
    case kTextureFamilyDxt:
      // Names the host already gave are not repeated.
      for (const char* name : kDxtNames) {
        if (!HasWord(kept, name)) list += std::string(" ") + name;
      }
      break;
    case kTextureFamilyPvrtc:
      list += " GL_IMG_texture_compression_pvrtc";
      break;
    case kTextureFamilyEtc1:
      break;
    // An unknown profile returns the filtered list without the ETC1 name.
    default:
      return list;
  }
  return list + " " + kEtc1Name;
}

void GlesBridge::BuildGuestStrings() {
  hostDxt_ = ::HostHasDxt(hostExtensions_);
  decodedTextures_.clear();
  guestExtensions_ = BuildGuestExtensions(hostExtensions_, textureProfile_);
}

// Returned pointers point into member strings and stay valid only until those strings are
// reassigned; an empty override or an empty built list falls back to the host's text.
const GLubyte* GlesBridge::GuestGetString(GLenum name) {
  const char* text = nullptr;
  switch (name) {
    case GL_RENDERER:
      if (rendererOverride_.empty()) return glGetString(name);
      text = rendererOverride_.c_str();
      break;
    case GL_VERSION:
      text = kGuestGlVersion;
      break;
    case GL_EXTENSIONS:
      if (guestExtensions_.empty()) return glGetString(name);
      text = guestExtensions_.c_str();
      break;
    default:
      return glGetString(name);
  }
  return reinterpret_cast<const GLubyte*>(text);
}

void GlesBridge::GuestGetIntegerv(GLenum pname, GLint* params) {
  // Only an exact match is rewritten: with the target at 7, a bound 7 reads 0 and a bound 3 stays
  // 3; a null params is left alone.
  glGetIntegerv(pname, params);
  // The game's default framebuffer is the off-screen target; it must read 0.
  if (pname == GL_FRAMEBUFFER_BINDING && offscreenFbo_ != 0 && params &&
      static_cast<GLuint>(*params) == offscreenFbo_) {
    *params = 0;
  }
}
