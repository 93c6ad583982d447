// The windowed view: an SDL2 window with an OpenGL context, or the same
// picture rendered without any display (SDL's offscreen driver).
#pragma once

#include "View.h"

#include <memory>

namespace corvena {

struct WindowViewOptions {
  bool offscreen = false;          // render without a display
  long* renderedFrames = nullptr;  // when set, counts the frames really rendered
};

std::unique_ptr<View> createWindowView(const WindowViewOptions& options);

}  // namespace corvena
