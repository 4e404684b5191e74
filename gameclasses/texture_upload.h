#pragma once
// GL steps shared by the game's texture calls, on the calling thread's
// current context.
#include <GLES2/gl2.h>

// Puts the caller's 2D texture binding back when it goes out of scope.
class SavedTextureBinding {
 public:
  SavedTextureBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_); }
  ~SavedTextureBinding() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_)); }
  SavedTextureBinding(const SavedTextureBinding&) = delete;
  SavedTextureBinding& operator=(const SavedTextureBinding&) = delete;

 private:
  GLint saved_ = 0;
};

// A new texture, left bound, with linear filtering, `wrap` on both axes and
// byte-aligned unpacking.
GLuint NewLinearTexture(GLint wrap);
