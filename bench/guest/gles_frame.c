/* A guest frame of the graphics bridge benchmark: per draw a buffer bind, an
   attribute pointer, a uniform and the draw, all through the guest's imports. */
typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef int GLsizei;
typedef float GLfloat;

void glBindBuffer(GLenum, GLuint);
void glVertexAttribPointer(GLuint, GLint, GLenum, unsigned char, GLsizei, const void*);
void glUniform4f(GLint, GLfloat, GLfloat, GLfloat, GLfloat);
void glDrawArrays(GLenum, GLint, GLsizei);

__attribute__((visibility("default"))) void guest_frame(GLuint buffer, GLint colour, int draws, int vertices) {
  for (int i = 0; i < draws; ++i) {
    glBindBuffer(0x8892, buffer);
    glVertexAttribPointer(0, 2, 0x1406, 0, 0, 0);
    glUniform4f(colour, (GLfloat)i * 0.01f, 0.5f, 0.25f, 1.0f);
    glDrawArrays(0x0004, 0, vertices);
  }
}
