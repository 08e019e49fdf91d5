/*
 * Compiles two shaders and links them, releasing whatever was created when a step fails, so a
 * caller that gets 0 has nothing to delete. On success the caller owns the program.
 */
#include "engine/render/gl_program.h"

#include <epoxy/gl.h>

#include "engine/core/log.h"

namespace vh {
namespace {

unsigned Compile(GLenum type, const char* src) {
    unsigned s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    int ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        Log::Error("shader does not compile: ", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

unsigned BuildGlProgram(const char* vs, const char* fs) {
    // Both are compiled before either is checked, so errors in both reach the log in one go.
    unsigned v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    unsigned p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Attached shaders are only marked for deletion here and go away with the program, so this is
    // right whether or not the link succeeded.
    glDeleteShader(v);
    glDeleteShader(f);
    int ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        Log::Error("shader program does not link: ", log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace vh
