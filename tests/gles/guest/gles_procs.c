/* Guest side of the dynamic procedure tests: every procedure is fetched with
   the guest's own eglGetProcAddress and called through the pointer it gets;
   a missing one answers -1. */
#include "guest_abi.h"

/* Guest routines that reach newer and extension GL and EGL procedures only through pointers
   returned by eglGetProcAddress, then call them with the argument shapes a game would use. Several
   take the procedure name from the host, so one body serves any procedure of the same signature.
   Routines built on FETCH report a missing procedure as -1 before calling anything, the two that
   return pointers report it as null, and markers does not check at all. */
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef unsigned int GLbitfield;
typedef unsigned char GLboolean;
typedef long GLintptr;
typedef long GLsizeiptr;
typedef unsigned long GLuint64;

void* eglGetProcAddress(const char*);

GUEST_EXPORT void* proc_address(const char* name) { return eglGetProcAddress(name); }

/* FETCH declares fn with the given pointer type and returns -1 from the enclosing routine when the
   lookup gives null, so it fits only routines with an integer return. */
#define FETCH(type, fn, name)                        \
  __typeof__(type) fn = (type)eglGetProcAddress(name); \
  if (!fn) return -1

GUEST_EXPORT long discard(const char* name, GLenum target, GLsizei count, const GLenum* attachments) {
  FETCH(void (*)(GLenum, GLsizei, const GLenum*), fn, name);
  fn(target, count, attachments);
  return 0;
}

GUEST_EXPORT long invalidate_sub(GLenum target, GLsizei count, const GLenum* attachments, const GLint* rect) {
  /* rect holds x, y, width and height, passed as the last four of seven arguments. */
  FETCH(void (*)(GLenum, GLsizei, const GLenum*, GLint, GLint, GLsizei, GLsizei), fn, "glInvalidateSubFramebuffer");
  fn(target, count, attachments, rect[0], rect[1], rect[2], rect[3]);
  return 0;
}

/* Mask and filter are the ninth and tenth arguments: on the stack. */
GUEST_EXPORT long blit(const char* name, const GLint* r, GLbitfield mask, GLenum filter) {
  FETCH(void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum), fn, name);
  fn(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], mask, filter);
  return 0;
}

GUEST_EXPORT long draw_arrays_instanced(const char* name, GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  FETCH(void (*)(GLenum, GLint, GLsizei, GLsizei), fn, name);
  fn(mode, first, count, instances);
  return 0;
}

GUEST_EXPORT long draw_elements_instanced(const char* name, GLenum mode, GLsizei count, GLenum type,
                                          const void* indices, GLsizei instances) {
  FETCH(void (*)(GLenum, GLsizei, GLenum, const void*, GLsizei), fn, name);
  fn(mode, count, type, indices, instances);
  return 0;
}

/* 1: generated, 2: a vertex array after binding, 4: deleted. */
GUEST_EXPORT long vertex_array_round_trip(const char* gen, const char* bind, const char* is, const char* del) {
  /* All four lookups happen before any GL call, so a missing one returns -1 with nothing
     generated. When every step works the result is 7; a result of 3 means the id was generated and
     bound but still counted as a vertex array after deletion. */
  FETCH(void (*)(GLsizei, GLuint*), genFn, gen);
  FETCH(void (*)(GLuint), bindFn, bind);
  FETCH(GLboolean (*)(GLuint), isFn, is);
  FETCH(void (*)(GLsizei, const GLuint*), delFn, del);
  GLuint id = 0;
  long result = 0;
  genFn(1, &id);
  if (id != 0) result |= 1;
  bindFn(id);
  if (isFn(id) == 1) result |= 2;
  bindFn(0);
  delFn(1, &id);
  if (isFn(id) == 0) result |= 4;
  return result;
}

/* FETCH cannot serve a routine that returns a pointer, so a missing procedure and a null result
   from the mapping itself both come back as 0. */
GUEST_EXPORT void* map_range(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  void* (*fn)(GLenum, GLintptr, GLsizeiptr, GLbitfield) =
      (void* (*)(GLenum, GLintptr, GLsizeiptr, GLbitfield))eglGetProcAddress("glMapBufferRange");
  return fn ? fn(target, offset, length, access) : 0;
}

GUEST_EXPORT long unmap(GLenum target) {
  FETCH(GLboolean (*)(GLenum), fn, "glUnmapBuffer");
  return fn(target);
}

GUEST_EXPORT void* create_sync(void* display, GLenum type) {
  static const GLint kNoAttributes[] = {0x3038};
  void* (*fn)(void*, GLenum, const GLint*) = (void* (*)(void*, GLenum, const GLint*))eglGetProcAddress("eglCreateSyncKHR");
  return fn ? fn(display, type, kNoAttributes) : 0;
}

GUEST_EXPORT long client_wait_sync(void* display, void* sync, GLint flags, GLuint64 timeout) {
  FETCH(GLint (*)(void*, void*, GLint, GLuint64), fn, "eglClientWaitSyncKHR");
  return fn(display, sync, flags, timeout);
}

GUEST_EXPORT long destroy_sync(void* display, void* sync) {
  FETCH(GLuint (*)(void*, void*), fn, "eglDestroySyncKHR");
  return fn(display, sync);
}

/* The three debug-marker procedures called as a game calls them, without
   checking the answers first. */
GUEST_EXPORT long markers(const char* text) {
  void (*insert)(GLsizei, const char*) = (void (*)(GLsizei, const char*))eglGetProcAddress("glInsertEventMarkerEXT");
  void (*push)(GLsizei, const char*) = (void (*)(GLsizei, const char*))eglGetProcAddress("glPushGroupMarkerEXT");
  void (*pop)(void) = (void (*)(void))eglGetProcAddress("glPopGroupMarkerEXT");
  insert(0, text);
  push(0, text);
  pop();
  /* This fixed value is returned only after all three calls have come back, so the host can tell
     the sequence ran to its end. */
  return 0x600D;
}

GUEST_EXPORT long attrib_divisor(const char* name, GLuint index, GLuint divisor) {
  FETCH(void (*)(GLuint, GLuint), fn, name);
  fn(index, divisor);
  return 0;
}
