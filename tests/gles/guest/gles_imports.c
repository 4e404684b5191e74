/* Imports every EGL and GL name the graphics bridge offers, in its row
   order, and exports the bound addresses beside the names. */
#include "guest_abi.h"

/* Builds a table from which the host can check, name by name, where the guest's imports of the
   bridge's EGL and GL entry points were bound. Each name is declared as a function taking and
   returning nothing, because the file only takes the addresses and never calls through them, so
   the parameter lists need not match the real ones. gles_imports holds the bound addresses and
   gles_import_names the matching strings, index for index, and gles_import_count gives the row
   count read alongside them. When this fixture is loaded through the rig's LinkFixtures, any name
   the bridge did not register is reported as an unresolved-name failure. */
void eglGetDisplay(void);
void eglQueryString(void);
void eglGetProcAddress(void);
/* The three EGL rows come first and are not sorted among themselves. The GL names then run in
   plain byte order, capitals before lower case: glGenTextures comes before glGenerateMipmap, and
   glGetVertexAttribPointerv before glGetVertexAttribfv. A new name goes in the same place in the
   declarations and in both arrays. */
void glActiveTexture(void);
void glAttachShader(void);
void glBindAttribLocation(void);
void glBindBuffer(void);
void glBindFramebuffer(void);
void glBindRenderbuffer(void);
void glBindTexture(void);
void glBlendColor(void);
void glBlendEquation(void);
void glBlendEquationSeparate(void);
void glBlendFunc(void);
void glBlendFuncSeparate(void);
void glBufferData(void);
void glBufferSubData(void);
void glCheckFramebufferStatus(void);
void glClear(void);
void glClearColor(void);
void glClearDepthf(void);
void glClearStencil(void);
void glColorMask(void);
void glCompileShader(void);
void glCompressedTexImage2D(void);
void glCompressedTexSubImage2D(void);
void glCopyTexImage2D(void);
void glCopyTexSubImage2D(void);
void glCreateProgram(void);
void glCreateShader(void);
void glCullFace(void);
void glDeleteBuffers(void);
void glDeleteFramebuffers(void);
void glDeleteProgram(void);
void glDeleteRenderbuffers(void);
void glDeleteShader(void);
void glDeleteTextures(void);
void glDepthFunc(void);
void glDepthMask(void);
void glDepthRangef(void);
void glDetachShader(void);
void glDisable(void);
void glDisableVertexAttribArray(void);
void glDrawArrays(void);
void glDrawElements(void);
void glEnable(void);
void glEnableVertexAttribArray(void);
void glFinish(void);
void glFlush(void);
void glFramebufferRenderbuffer(void);
void glFramebufferTexture2D(void);
void glFrontFace(void);
void glGenBuffers(void);
void glGenFramebuffers(void);
void glGenRenderbuffers(void);
void glGenTextures(void);
void glGenerateMipmap(void);
void glGetActiveAttrib(void);
void glGetActiveUniform(void);
void glGetAttachedShaders(void);
void glGetAttribLocation(void);
void glGetBooleanv(void);
void glGetBufferParameteriv(void);
void glGetError(void);
void glGetFloatv(void);
void glGetFramebufferAttachmentParameteriv(void);
void glGetIntegerv(void);
void glGetProgramInfoLog(void);
void glGetProgramiv(void);
void glGetRenderbufferParameteriv(void);
void glGetShaderInfoLog(void);
void glGetShaderPrecisionFormat(void);
void glGetShaderSource(void);
void glGetShaderiv(void);
void glGetString(void);
void glGetTexParameterfv(void);
void glGetTexParameteriv(void);
void glGetUniformLocation(void);
void glGetUniformfv(void);
void glGetUniformiv(void);
void glGetVertexAttribPointerv(void);
void glGetVertexAttribfv(void);
void glGetVertexAttribiv(void);
void glHint(void);
void glIsBuffer(void);
void glIsEnabled(void);
void glIsFramebuffer(void);
void glIsProgram(void);
void glIsRenderbuffer(void);
void glIsShader(void);
void glIsTexture(void);
void glLineWidth(void);
void glLinkProgram(void);
void glPixelStorei(void);
void glPolygonOffset(void);
void glReadPixels(void);
void glReleaseShaderCompiler(void);
void glRenderbufferStorage(void);
void glSampleCoverage(void);
void glScissor(void);
void glShaderBinary(void);
void glShaderSource(void);
void glStencilFunc(void);
void glStencilFuncSeparate(void);
void glStencilMask(void);
void glStencilMaskSeparate(void);
void glStencilOp(void);
void glStencilOpSeparate(void);
void glTexImage2D(void);
void glTexParameterf(void);
void glTexParameterfv(void);
void glTexParameteri(void);
void glTexParameteriv(void);
void glTexSubImage2D(void);
void glUniform1f(void);
void glUniform1fv(void);
void glUniform1i(void);
void glUniform1iv(void);
void glUniform2f(void);
void glUniform2fv(void);
void glUniform2i(void);
void glUniform2iv(void);
void glUniform3f(void);
void glUniform3fv(void);
void glUniform3i(void);
void glUniform3iv(void);
void glUniform4f(void);
void glUniform4fv(void);
void glUniform4i(void);
void glUniform4iv(void);
void glUniformMatrix2fv(void);
void glUniformMatrix3fv(void);
void glUniformMatrix4fv(void);
void glUseProgram(void);
void glValidateProgram(void);
void glVertexAttrib1f(void);
void glVertexAttrib1fv(void);
void glVertexAttrib2f(void);
void glVertexAttrib2fv(void);
void glVertexAttrib3f(void);
void glVertexAttrib3fv(void);
void glVertexAttrib4f(void);
void glVertexAttrib4fv(void);
void glVertexAttribPointer(void);
void glViewport(void);

/* The count is written by hand, not taken from sizeof, so it must move with the arrays. Right now
   the 145 declarations, 145 address rows and 145 name rows agree; adding one name means one
   declaration, one row in each array and 146 here. */
GUEST_EXPORT const int gles_import_count = 145;
/* Each row is the address bound for that import, cast to void* so that entry points of any
   signature fit one array. Row i belongs to gles_import_names[i], so a row out of place pairs an
   address with the wrong name. */
GUEST_EXPORT void* const gles_imports[] = {
    (void*)eglGetDisplay,
    (void*)eglQueryString,
    (void*)eglGetProcAddress,
    (void*)glActiveTexture,
    (void*)glAttachShader,
    (void*)glBindAttribLocation,
    (void*)glBindBuffer,
    (void*)glBindFramebuffer,
    (void*)glBindRenderbuffer,
    (void*)glBindTexture,
    (void*)glBlendColor,
    (void*)glBlendEquation,
    (void*)glBlendEquationSeparate,
    (void*)glBlendFunc,
    (void*)glBlendFuncSeparate,
    (void*)glBufferData,
    (void*)glBufferSubData,
    (void*)glCheckFramebufferStatus,
    (void*)glClear,
    (void*)glClearColor,
    (void*)glClearDepthf,
    (void*)glClearStencil,
    (void*)glColorMask,
    (void*)glCompileShader,
    (void*)glCompressedTexImage2D,
    (void*)glCompressedTexSubImage2D,
    (void*)glCopyTexImage2D,
    (void*)glCopyTexSubImage2D,
    (void*)glCreateProgram,
    (void*)glCreateShader,
    (void*)glCullFace,
    (void*)glDeleteBuffers,
    (void*)glDeleteFramebuffers,
    (void*)glDeleteProgram,
    (void*)glDeleteRenderbuffers,
    (void*)glDeleteShader,
    (void*)glDeleteTextures,
    (void*)glDepthFunc,
    (void*)glDepthMask,
    (void*)glDepthRangef,
    (void*)glDetachShader,
    (void*)glDisable,
    (void*)glDisableVertexAttribArray,
    (void*)glDrawArrays,
    (void*)glDrawElements,
    (void*)glEnable,
    (void*)glEnableVertexAttribArray,
    (void*)glFinish,
    (void*)glFlush,
    (void*)glFramebufferRenderbuffer,
    (void*)glFramebufferTexture2D,
    (void*)glFrontFace,
    (void*)glGenBuffers,
    (void*)glGenFramebuffers,
    (void*)glGenRenderbuffers,
    (void*)glGenTextures,
    (void*)glGenerateMipmap,
    (void*)glGetActiveAttrib,
    (void*)glGetActiveUniform,
    (void*)glGetAttachedShaders,
    (void*)glGetAttribLocation,
    (void*)glGetBooleanv,
    (void*)glGetBufferParameteriv,
    (void*)glGetError,
    (void*)glGetFloatv,
    (void*)glGetFramebufferAttachmentParameteriv,
    (void*)glGetIntegerv,
    (void*)glGetProgramInfoLog,
    (void*)glGetProgramiv,
    (void*)glGetRenderbufferParameteriv,
    (void*)glGetShaderInfoLog,
    (void*)glGetShaderPrecisionFormat,
    (void*)glGetShaderSource,
    (void*)glGetShaderiv,
    (void*)glGetString,
    (void*)glGetTexParameterfv,
    (void*)glGetTexParameteriv,
    (void*)glGetUniformLocation,
    (void*)glGetUniformfv,
    (void*)glGetUniformiv,
    (void*)glGetVertexAttribPointerv,
    (void*)glGetVertexAttribfv,
    (void*)glGetVertexAttribiv,
    (void*)glHint,
    (void*)glIsBuffer,
    (void*)glIsEnabled,
    (void*)glIsFramebuffer,
    (void*)glIsProgram,
    (void*)glIsRenderbuffer,
    (void*)glIsShader,
    (void*)glIsTexture,
    (void*)glLineWidth,
    (void*)glLinkProgram,
    (void*)glPixelStorei,
    (void*)glPolygonOffset,
    (void*)glReadPixels,
    (void*)glReleaseShaderCompiler,
    (void*)glRenderbufferStorage,
    (void*)glSampleCoverage,
    (void*)glScissor,
    (void*)glShaderBinary,
    (void*)glShaderSource,
    (void*)glStencilFunc,
    (void*)glStencilFuncSeparate,
    (void*)glStencilMask,
    (void*)glStencilMaskSeparate,
    (void*)glStencilOp,
    (void*)glStencilOpSeparate,
    (void*)glTexImage2D,
    (void*)glTexParameterf,
    (void*)glTexParameterfv,
    (void*)glTexParameteri,
    (void*)glTexParameteriv,
    (void*)glTexSubImage2D,
    (void*)glUniform1f,
    (void*)glUniform1fv,
    (void*)glUniform1i,
    (void*)glUniform1iv,
    (void*)glUniform2f,
    (void*)glUniform2fv,
    (void*)glUniform2i,
    (void*)glUniform2iv,
    (void*)glUniform3f,
    (void*)glUniform3fv,
    (void*)glUniform3i,
    (void*)glUniform3iv,
    (void*)glUniform4f,
    (void*)glUniform4fv,
    (void*)glUniform4i,
    (void*)glUniform4iv,
    (void*)glUniformMatrix2fv,
    (void*)glUniformMatrix3fv,
    (void*)glUniformMatrix4fv,
    (void*)glUseProgram,
    (void*)glValidateProgram,
    (void*)glVertexAttrib1f,
    (void*)glVertexAttrib1fv,
    (void*)glVertexAttrib2f,
    (void*)glVertexAttrib2fv,
    (void*)glVertexAttrib3f,
    (void*)glVertexAttrib3fv,
    (void*)glVertexAttrib4f,
    (void*)glVertexAttrib4fv,
    (void*)glVertexAttribPointer,
    (void*)glViewport,
};
/* The names are string literals in the same order as the address rows. Both arrays are exported
   const data, so they can be read from the linked guest without running any guest code. */
GUEST_EXPORT const char* const gles_import_names[] = {
    "eglGetDisplay",
    "eglQueryString",
    "eglGetProcAddress",
    "glActiveTexture",
    "glAttachShader",
    "glBindAttribLocation",
    "glBindBuffer",
    "glBindFramebuffer",
    "glBindRenderbuffer",
    "glBindTexture",
    "glBlendColor",
    "glBlendEquation",
    "glBlendEquationSeparate",
    "glBlendFunc",
    "glBlendFuncSeparate",
    "glBufferData",
    "glBufferSubData",
    "glCheckFramebufferStatus",
    "glClear",
    "glClearColor",
    "glClearDepthf",
    "glClearStencil",
    "glColorMask",
    "glCompileShader",
    "glCompressedTexImage2D",
    "glCompressedTexSubImage2D",
    "glCopyTexImage2D",
    "glCopyTexSubImage2D",
    "glCreateProgram",
    "glCreateShader",
    "glCullFace",
    "glDeleteBuffers",
    "glDeleteFramebuffers",
    "glDeleteProgram",
    "glDeleteRenderbuffers",
    "glDeleteShader",
    "glDeleteTextures",
    "glDepthFunc",
    "glDepthMask",
    "glDepthRangef",
    "glDetachShader",
    "glDisable",
    "glDisableVertexAttribArray",
    "glDrawArrays",
    "glDrawElements",
    "glEnable",
    "glEnableVertexAttribArray",
    "glFinish",
    "glFlush",
    "glFramebufferRenderbuffer",
    "glFramebufferTexture2D",
    "glFrontFace",
    "glGenBuffers",
    "glGenFramebuffers",
    "glGenRenderbuffers",
    "glGenTextures",
    "glGenerateMipmap",
    "glGetActiveAttrib",
    "glGetActiveUniform",
    "glGetAttachedShaders",
    "glGetAttribLocation",
    "glGetBooleanv",
    "glGetBufferParameteriv",
    "glGetError",
    "glGetFloatv",
    "glGetFramebufferAttachmentParameteriv",
    "glGetIntegerv",
    "glGetProgramInfoLog",
    "glGetProgramiv",
    "glGetRenderbufferParameteriv",
    "glGetShaderInfoLog",
    "glGetShaderPrecisionFormat",
    "glGetShaderSource",
    "glGetShaderiv",
    "glGetString",
    "glGetTexParameterfv",
    "glGetTexParameteriv",
    "glGetUniformLocation",
    "glGetUniformfv",
    "glGetUniformiv",
    "glGetVertexAttribPointerv",
    "glGetVertexAttribfv",
    "glGetVertexAttribiv",
    "glHint",
    "glIsBuffer",
    "glIsEnabled",
    "glIsFramebuffer",
    "glIsProgram",
    "glIsRenderbuffer",
    "glIsShader",
    "glIsTexture",
    "glLineWidth",
    "glLinkProgram",
    "glPixelStorei",
    "glPolygonOffset",
    "glReadPixels",
    "glReleaseShaderCompiler",
    "glRenderbufferStorage",
    "glSampleCoverage",
    "glScissor",
    "glShaderBinary",
    "glShaderSource",
    "glStencilFunc",
    "glStencilFuncSeparate",
    "glStencilMask",
    "glStencilMaskSeparate",
    "glStencilOp",
    "glStencilOpSeparate",
    "glTexImage2D",
    "glTexParameterf",
    "glTexParameterfv",
    "glTexParameteri",
    "glTexParameteriv",
    "glTexSubImage2D",
    "glUniform1f",
    "glUniform1fv",
    "glUniform1i",
    "glUniform1iv",
    "glUniform2f",
    "glUniform2fv",
    "glUniform2i",
    "glUniform2iv",
    "glUniform3f",
    "glUniform3fv",
    "glUniform3i",
    "glUniform3iv",
    "glUniform4f",
    "glUniform4fv",
    "glUniform4i",
    "glUniform4iv",
    "glUniformMatrix2fv",
    "glUniformMatrix3fv",
    "glUniformMatrix4fv",
    "glUseProgram",
    "glValidateProgram",
    "glVertexAttrib1f",
    "glVertexAttrib1fv",
    "glVertexAttrib2f",
    "glVertexAttrib2fv",
    "glVertexAttrib3f",
    "glVertexAttrib3fv",
    "glVertexAttrib4f",
    "glVertexAttrib4fv",
    "glVertexAttribPointer",
    "glViewport",
};
