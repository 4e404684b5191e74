/* Guest side of the compressed upload tests: uploads and unpack settings
   through the guest's own imports. */
#include "guest_abi.h"

/* Guest routines that the compressed upload tests call. Each one binds the target texture or
   buffer first, then passes its arguments straight to the guest's GL imports. While a buffer is
   bound to the unpack target, later uploads read their data pointer as an offset into that buffer,
   so the order of bind_unpack_buffer calls and uploads decides where the data comes from. */
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;

#define GL_TEXTURE_2D 0x0DE1
#define GL_PIXEL_UNPACK_BUFFER 0x88EC

void glBindBuffer(GLenum, GLuint);
void glBindTexture(GLenum, GLuint);
void glPixelStorei(GLenum, GLint);
void glCompressedTexImage2D(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
void glCompressedTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*);

GUEST_EXPORT void upload_compressed(GLuint texture, GLint level, GLenum format, GLsizei width, GLsizei height,
                                    GLsizei imageSize, const void* data) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glCompressedTexImage2D(GL_TEXTURE_2D, level, format, width, height, 0, imageSize, data);
}

/* Nine arguments: the data address goes on the stack. */
struct SubImage {
  GLuint texture;
  GLint level, x, y;
  GLsizei width, height;
  GLenum format;
  GLsizei imageSize;
  const void* data;
};

/* A single struct pointer keeps this entry point to one argument, while the upload call still
   passes nine. The region must lie inside a level that upload_compressed has already defined. */
GUEST_EXPORT void update_compressed(const struct SubImage* s) {
  glBindTexture(GL_TEXTURE_2D, s->texture);
  glCompressedTexSubImage2D(GL_TEXTURE_2D, s->level, s->x, s->y, s->width, s->height, s->format, s->imageSize,
                            s->data);
}

GUEST_EXPORT void set_pixel_store(GLenum name, GLint value) { glPixelStorei(name, value); }

GUEST_EXPORT void bind_unpack_buffer(GLuint buffer) { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer); }

#define GL_PIXEL_PACK_BUFFER 0x88EB

GUEST_EXPORT void bind_pack_buffer(GLuint buffer) { glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer); }
