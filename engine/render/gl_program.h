#pragma once
// BuildGlProgram: compiles a vertex and a fragment shader (GLSL source) and links them into a
// program. Returns 0, with the driver's message in the log, when either does not compile or
// the program does not link. Needs a current GL context.

namespace vh {

unsigned BuildGlProgram(const char* vertexSource, const char* fragmentSource);

}  // namespace vh
