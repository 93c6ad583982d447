// Key snapshot bookkeeping: SDL scancodes to the 256-entry key codes, and a
// latch so that a key pressed and released between two reads still counts as
// held for the next read.
#pragma once

#include "Scene.h"

namespace corvena {

// Key code of an SDL scancode (SDL_Scancode value); 0 when it has none.
int keyCodeForScancode(int scancode);

class KeyLatch {
 public:
  void keyDown(int code);
  void keyUp(int code);
  // The window was closed: Escape reads as held from now on.
  void windowClosed() { closed_ = true; }

  // Keys held now or pressed since the last read; clears the latch.
  void read(KeyState& keys);

 private:
  KeyState held_{};
  KeyState pressed_{};
  bool closed_ = false;
};

}  // namespace corvena
