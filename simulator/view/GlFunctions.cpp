/*
 * Looks up the listed OpenGL entry points in order through the caller's loader, stopping at the
 * first null and reporting its name through `missing`.
 */
#include "GlFunctions.h"

namespace corvena {

bool GlFunctions::load(void* (*getProc)(const char*), const char** missing) {
#define CORVENA_GL_LOAD(type, name)                   \
  name = reinterpret_cast<type>(getProc("gl" #name)); \
  if (!name) {                                        \
    if (missing) *missing = "gl" #name;               \
    return false;                                     \
  }
  CORVENA_GL_FUNCTIONS(CORVENA_GL_LOAD)
#undef CORVENA_GL_LOAD
  return true;
}

}  // namespace corvena
