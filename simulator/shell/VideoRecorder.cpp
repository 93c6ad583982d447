/*
 * Turns each frame shown while the file is open into one video frame, comparing its content with
 * the last one read to choose between a pixel read and a cheap repeat.
 */
#include "shell/VideoRecorder.h"

#include "view/SceneMath.h"

namespace corvena {

namespace {
constexpr int kVideoFramesPerSecond = 60;
}

bool VideoRecorder::open(const std::string& path, std::string& error) {
  if (!writer_.open(path, kScreenWidth, kScreenHeight, kVideoFramesPerSecond, error)) return false;
  path_ = path;
  hasLast_ = false;
  return true;
}

void VideoRecorder::frameShown(View& view, const FrameContent& frame) {
  if (!active()) return;
  if (hasLast_ && frame == last_) {
    writer_.repeat();
    return;
  }
  if (!view.readPixels(pixels_)) {
    writer_.repeat();  // no picture to read: the one before (black at first) stays
    return;
  }
  writer_.write(pixels_);
  // Describes the picture the writer would repeat, so a failed read leaves it alone.
  last_ = frame;
  hasLast_ = true;
}

bool VideoRecorder::close(std::string& error) { return writer_.close(error); }

}  // namespace corvena
