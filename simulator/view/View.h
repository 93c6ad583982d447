// The display side of the simulator: a window (or none) that reads keys and
// shows frames. Pacing belongs to the program shell, not to a view.
#pragma once

#include "Scene.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvena {

class View {
 public:
  virtual ~View() = default;

  // Opens the display and loads the meshes. False (with `error`) when the
  // display cannot be initialised.
  virtual bool open(const SceneConstants& scene, std::string* error) = 0;

  // Refreshes the 256-byte key snapshot (1 = held). A key that went down and
  // up since the last read counts as held for this read. Closing the window
  // reports Escape.
  virtual void readKeys(KeyState& keys) = 0;

  // Draws and presents one frame. Returns when the frame is shown.
  virtual void present(const FrameContent& frame) = 0;

  // Saves the frame shown last as a PNG file; false when it cannot.
  virtual bool saveSnapshot(const std::string& path) {
    (void)path;
    return false;
  }

  // The picture shown last as 8-bit RGBA, 640 x 480, top row first; false
  // when there is none.
  virtual bool readPixels(std::vector<std::uint8_t>& rgba) {
    (void)rgba;
    return false;
  }

  // Replaces the window's title (nothing without a window).
  virtual void setTitle(const std::string& title) { (void)title; }

  // Whether the frames' read-out panels are drawn (else frames need not carry them).
  virtual bool showsReadouts() const { return true; }

  virtual void close() {}
};

}  // namespace corvena
