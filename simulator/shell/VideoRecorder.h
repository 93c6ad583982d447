// The --video file of a simulator program: every frame the view shows, read
// back from it and handed to the video writer. A frame that shows what the
// one before it showed is written again without reading the pixels.
#pragma once

#include "shell/VideoWriter.h"
#include "view/View.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvena {

class VideoRecorder {
 public:
  // Without a file nothing is written.
  VideoRecorder() = default;

  // Creates the file (640 x 480, 60 frames per second); false (with `error`) when it cannot.
  bool open(const std::string& path, std::string& error);
  bool active() const { return writer_.isOpen(); }

  // The view has shown `frame`: its picture becomes the next video frame.
  void frameShown(View& view, const FrameContent& frame);

  // Ends the file; false (with `error`) when it could not be written whole.
  bool close(std::string& error);
  // Frames encoded so far.
  long frames() const { return writer_.frames(); }
  const std::string& path() const { return path_; }

 private:
  VideoWriter writer_;
  std::string path_;
  std::vector<std::uint8_t> pixels_;
  FrameContent last_;
  bool hasLast_ = false;
};

}  // namespace corvena
