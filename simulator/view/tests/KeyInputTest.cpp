/*
 * Exercises the two halves of keyboard input: the mapping from SDL scancodes to codes, and a latch
 * that gathers key events between reads. keyDown, keyUp and windowClosed change the latch, and
 * read copies its state into a 256-entry snapshot indexed by code. No SDL window or event loop is
 * needed.
 */
#include "KeyInput.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace corvena {
namespace {

TEST(KeyInput, ScancodesMapToTheSnapshotCodes) {
  // Code 0 stands for no key, so the audio mute key, which has no code here, gives the same result
  // as an unknown scancode.
  const struct {
    int scancode, code;
  } table[] = {
      {SDL_SCANCODE_ESCAPE, 1},   {SDL_SCANCODE_UP, 200},      {SDL_SCANCODE_DOWN, 208}, {SDL_SCANCODE_RIGHT, 205},
      {SDL_SCANCODE_LEFT, 203},   {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_A, 0x1E},   {SDL_SCANCODE_Z, 0x2C},
      {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_UNKNOWN, 0},  {SDL_SCANCODE_AUDIOMUTE, 0},
  };
  for (const auto& row : table) EXPECT_EQ(keyCodeForScancode(row.scancode), row.code) << row.scancode;
}

TEST(KeyInput, HeldKeysStayHeldUntilReleased) {
  KeyLatch latch;
  KeyState keys{};
  latch.keyDown(key::left);
  for (int i = 0; i < 3; ++i) {
    latch.read(keys);
    EXPECT_EQ(keys[key::left], 1);
  }
  latch.keyUp(key::left);
  latch.read(keys);
  EXPECT_EQ(keys[key::left], 0);
}

// A press and release that both fall between two reads must still show in the next snapshot, and
// only in that one.
TEST(KeyInput, ATapBetweenTwoReadsCountsOnce) {
  KeyLatch latch;
  KeyState keys{};
  latch.keyDown(key::up);
  latch.keyUp(key::up);
  latch.keyDown(key::escape);
  latch.keyUp(key::escape);
  latch.read(keys);
  EXPECT_EQ(keys[key::up], 1);
  EXPECT_EQ(keys[key::escape], 1);
  latch.read(keys);
  EXPECT_EQ(keys[key::up], 0);
  EXPECT_EQ(keys[key::escape], 0);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(keys[k], 0);
}

// Unlike a tap, this escape is not used up by a read.
TEST(KeyInput, ClosingTheWindowReadsAsEscapeFromThenOn) {
  KeyLatch latch;
  KeyState keys{};
  latch.read(keys);
  EXPECT_EQ(keys[key::escape], 0);
  latch.windowClosed();
  latch.read(keys);
  EXPECT_EQ(keys[key::escape], 1);
  latch.read(keys);
  EXPECT_EQ(keys[key::escape], 1);
}

// Codes 1 to 255 are usable; 0, negatives and 256 must leave no trace.
TEST(KeyInput, IgnoresCodesOutsideTheSnapshot) {
  KeyLatch latch;
  KeyState keys{};
  latch.keyDown(0);
  latch.keyDown(-5);
  latch.keyDown(256);
  latch.read(keys);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(keys[k], 0);
}

}  // namespace
}  // namespace corvena
