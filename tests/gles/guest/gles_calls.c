/* Guest side of the graphics bridge tests: every GL call goes through the
   guest's own import of the name. */
#include "guest_abi.h"

/* Guest routines that the bridge tests call by name: they build shaders and programs and read back
   their status, upload and patch RGBA textures, paint the default framebuffer in two colours,
   issue indexed draws, and set and then verify a block of GL state. Each prototype gives a GL name
   the parameter list its call sites use, so the guest calling convention lays out the arguments
   before they reach the import. set_state and check_state share the buffer handle in state_buffer,
   so check_state only makes sense after set_state has run in the same loaded guest. */
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef float GLfloat;
typedef unsigned char GLboolean;

#define GL_TEXTURE_2D 0x0DE1
#define GL_RGBA 0x1908
#define GL_UNSIGNED_BYTE 0x1401
#define GL_FRAMEBUFFER 0x8D40
#define GL_COLOR_ATTACHMENT0 0x8CE0
#define GL_SCISSOR_TEST 0x0C11
#define GL_BLEND 0x0BE2
#define GL_COLOR_BUFFER_BIT 0x4000
#define GL_VERTEX_SHADER 0x8B31
#define GL_FRAGMENT_SHADER 0x8B30
#define GL_COMPILE_STATUS 0x8B81
#define GL_LINK_STATUS 0x8B82
#define GL_ARRAY_BUFFER 0x8892
#define GL_STATIC_DRAW 0x88E4
#define GL_FLOAT 0x1406
#define GL_TEXTURE0 0x84C0
#define GL_TEXTURE1 0x84C1
#define GL_ACTIVE_TEXTURE 0x84E0
#define GL_CURRENT_PROGRAM 0x8B8D
#define GL_TEXTURE_BINDING_2D 0x8069
#define GL_VIEWPORT 0x0BA2
#define GL_SCISSOR_BOX 0x0C10
#define GL_COLOR_CLEAR_VALUE 0x0C22
#define GL_ARRAY_BUFFER_BINDING 0x8894
#define GL_VERTEX_ATTRIB_ARRAY_ENABLED 0x8622
#define GL_VERTEX_ATTRIB_ARRAY_SIZE 0x8623
#define GL_VERTEX_ATTRIB_ARRAY_STRIDE 0x8624
#define GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING 0x889F
#define GL_BLEND_SRC_RGB 0x80C9
#define GL_SRC_ALPHA 0x0302
#define GL_ONE_MINUS_SRC_ALPHA 0x0303
#define GL_TRIANGLES 0x0004
#define GL_UNSIGNED_SHORT 0x1403

void glActiveTexture(GLenum);
void glAttachShader(GLuint, GLuint);
void glBindAttribLocation(GLuint, GLuint, const char*);
void glBindBuffer(GLenum, GLuint);
void glBlendFunc(GLenum, GLenum);
void glBufferData(GLenum, long, const void*, GLenum);
void glClear(GLuint);
void glClearColor(GLfloat, GLfloat, GLfloat, GLfloat);
void glDisable(GLenum);
void glEnable(GLenum);
void glEnableVertexAttribArray(GLuint);
void glGenBuffers(GLsizei, GLuint*);
void glGetFloatv(GLenum, GLfloat*);
void glGetVertexAttribiv(GLuint, GLenum, GLint*);
void glScissor(GLint, GLint, GLsizei, GLsizei);
void glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
void glTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
void glUseProgram(GLuint);
void glVertexAttribPointer(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
void glViewport(GLint, GLint, GLsizei, GLsizei);
GLuint glCreateShader(GLenum);
void glShaderSource(GLuint, GLsizei, const char* const*, const GLint*);
GLuint glCreateProgram(void);
void glGetShaderiv(GLuint, GLenum, GLint*);
void glGetProgramiv(GLuint, GLenum, GLint*);
void glDrawElements(GLenum, GLsizei, GLenum, const void*);

/* Each WRAPn line takes a return type, a name and n parameter types. glIsEnabled has no plain
   prototype above, yet check_state calls it by name, so these lines declare the names as well;
   check_state reaches glGetIntegerv as call_glGetIntegerv. */
WRAP2(void, glBindFramebuffer, GLenum, GLuint)
WRAP2(void, glGetIntegerv, GLenum, GLint*)
WRAP2(void, glGenTextures, GLsizei, GLuint*)
WRAP2(void, glBindTexture, GLenum, GLuint)
WRAP3(void, glTexParameteri, GLenum, GLenum, GLint)
WRAP3(void, glTexParameterf, GLenum, GLenum, GLfloat)
WRAP3(void, glGetTexParameterfv, GLenum, GLenum, GLfloat*)
WRAP2(GLint, glGetAttribLocation, GLuint, const char*)
WRAP1(const char*, glGetString, GLenum)
WRAP1(void, glCompileShader, GLuint)
WRAP1(void, glLinkProgram, GLuint)
WRAP3(void, glDrawArrays, GLenum, GLint, GLsizei)
WRAP1(void*, eglGetDisplay, void*)
WRAP2(const char*, eglQueryString, void*, GLint)
WRAP1(void*, eglGetProcAddress, const char*)
WRAP2(void, glDeleteTextures, GLsizei, const GLuint*)
WRAP2(void, glSampleCoverage, GLfloat, GLboolean)
WRAP5(void, glVertexAttrib4f, GLuint, GLfloat, GLfloat, GLfloat, GLfloat)
WRAP2(void, glDepthRangef, GLfloat, GLfloat)
WRAP1(GLboolean, glIsEnabled, GLenum)
WRAP4(void, glBufferSubData, GLenum, long, long, const void*)

static const char kVertexShader[] =
    "attribute vec2 aPos;\nvoid main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n";
static const char kFragmentShader[] =
    "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
static const char kBrokenShader[] = "void main() { this is not glsl }\n";

/* broken takes priority over fragment: make_shader(1, 0) and make_shader(1, 1) both compile
   kBrokenShader, and make_shader(0, 1) compiles kFragmentShader. The handle comes back whether or
   not compilation worked, for compile_status to judge. */
GUEST_EXPORT GLuint make_shader(int broken, int fragment) {
  GLuint shader = glCreateShader(fragment ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER);
  const char* text = broken ? kBrokenShader : fragment ? kFragmentShader : kVertexShader;
  glShaderSource(shader, 1, &text, 0);
  glCompileShader(shader);
  return shader;
}

GUEST_EXPORT GLint compile_status(GLuint shader) {
  GLint status = -1;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  return status;
}

/* A program from a working vertex shader and the given fragment shader, or a
   program with no shaders at all, which fails to link. */
GUEST_EXPORT GLuint make_program(GLuint vertex, GLuint fragment) {
  GLuint program = glCreateProgram();
  /* A zero handle is skipped, so make_program(0, 0) links a program with nothing attached and
     make_program(v, 0) links one with only a vertex shader. */
  if (vertex) glAttachShader(program, vertex);
  if (fragment) glAttachShader(program, fragment);
  /* Attribute bindings take effect only at link time, so this call must come before glLinkProgram
     for aPos to sit at location 0. */
  glBindAttribLocation(program, 0, "aPos");
  glLinkProgram(program);
  return program;
}

GUEST_EXPORT GLint link_status(GLuint program) {
  GLint status = -1;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  return status;
}

/* 1 when the location reads as -1 through W0. */
GUEST_EXPORT int attrib_location_is_minus_one(GLuint program, const char* name) {
  /* The GLint result is widened to long before the compare, so the routine returns 1 only for a
     location of exactly -1; a location of 0 or any other value gives 0. */
  long location = glGetAttribLocation(program, name);
  return location == -1;
}

/* The pixel pointer of both uploads is the ninth argument, on the stack. */
GUEST_EXPORT void upload_texture(GLuint texture, int width, int height, const void* pixels) {
  glBindTexture(GL_TEXTURE_2D, texture);
  /* glTexImage2D acts on whatever the bind above left on GL_TEXTURE_2D. Level 0 is RGBA with
     unsigned bytes, so pixels must hold width * height * 4 bytes: a 2 x 2 upload reads 16 bytes of
     guest memory. */
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

GUEST_EXPORT void update_texture(GLuint texture, int x, int y, int width, int height, const void* pixels) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

/* Draws into what the game takes for the window: the top half red, the
   bottom half green. */
GUEST_EXPORT void paint_halves(int width, int height) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_SCISSOR_TEST);
  /* GL puts y = 0 at the bottom, so this box is the upper part. For height 7 it starts at row 3
     and is 4 rows tall, and the green box below covers rows 0 to 2, so an odd row goes to red. */
  glScissor(0, height / 2, width, height - height / 2);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glScissor(0, 0, width, height / 2);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

GUEST_EXPORT void draw_elements(int count) {
  /* The index array is static guest memory, so its address stays valid for every draw; with no
     element array buffer bound it is read as a client pointer. A count of 0 issues no draws. */
  static const unsigned short indices[3] = {0, 1, 2};
  for (int i = 0; i < count; ++i) glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
}

static GLuint state_buffer;
static const float kCorners[6] = {-1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f};

/* The state a game frame leaves behind. */
GUEST_EXPORT void set_state(GLuint program, GLuint texture) {
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, texture);
  glViewport(3, 5, 101, 67);
  glEnable(GL_SCISSOR_TEST);
  glScissor(7, 9, 50, 40);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  glGenBuffers(1, &state_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, state_buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  /* Two floats per vertex give a stride of 8 bytes (2 * 4) at offset 0 into the buffer bound
     above, so attribute 0 records state_buffer as its buffer binding. */
  glVertexAttribPointer(0, 2, GL_FLOAT, 0, 8, 0);
}

/* One bit per piece of state that did not survive. */
GUEST_EXPORT int check_state(GLuint program, GLuint texture) {
  /* Each check sets its own bit. A result of 0x208 (bits 3 and 9) means only the viewport and the
     array buffer binding were lost, and 0 means everything survived. */
  int failed = 0;
  GLint v[4] = {0, 0, 0, 0};
  GLfloat f[4] = {0, 0, 0, 0};
  call_glGetIntegerv(GL_CURRENT_PROGRAM, v);
  if (v[0] != (GLint)program) failed |= 1 << 0;
  call_glGetIntegerv(GL_ACTIVE_TEXTURE, v);
  if (v[0] != GL_TEXTURE1) failed |= 1 << 1;
  /* This query reports the binding of the active unit, so it reads unit 1 only if the active
     texture checked just above also survived; a lost active unit can set bit 2 as well. */
  call_glGetIntegerv(GL_TEXTURE_BINDING_2D, v);
  if (v[0] != (GLint)texture) failed |= 1 << 2;
  call_glGetIntegerv(GL_VIEWPORT, v);
  if (v[0] != 3 || v[1] != 5 || v[2] != 101 || v[3] != 67) failed |= 1 << 3;
  if (!glIsEnabled(GL_SCISSOR_TEST)) failed |= 1 << 4;
  call_glGetIntegerv(GL_SCISSOR_BOX, v);
  if (v[0] != 7 || v[1] != 9 || v[2] != 50 || v[3] != 40) failed |= 1 << 5;
  if (!glIsEnabled(GL_BLEND)) failed |= 1 << 6;
  call_glGetIntegerv(GL_BLEND_SRC_RGB, v);
  if (v[0] != GL_SRC_ALPHA) failed |= 1 << 7;
  /* The exact float compare works because 0.25, 0.5, 0.75 and 1.0 are exact in binary floating
     point. */
  glGetFloatv(GL_COLOR_CLEAR_VALUE, f);
  if (f[0] != 0.25f || f[1] != 0.5f || f[2] != 0.75f || f[3] != 1.0f) failed |= 1 << 8;
  call_glGetIntegerv(GL_ARRAY_BUFFER_BINDING, v);
  if (v[0] != (GLint)state_buffer) failed |= 1 << 9;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, v);
  if (v[0] != 1) failed |= 1 << 10;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_SIZE, v);
  if (v[0] != 2) failed |= 1 << 11;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, v);
  if (v[0] != 8) failed |= 1 << 12;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, v);
  if (v[0] != (GLint)state_buffer) failed |= 1 << 13;
  return failed;
}
