// A view without a window or GL: frames pass through it (and are counted)
// but nothing is drawn. Keys never change; the program ends on a signal.
#pragma once

#include "View.h"

namespace corvena {

class HeadlessView : public View {
 public:
  bool open(const SceneConstants& scene, std::string* error) override;
  void readKeys(KeyState& keys) override;
  void present(const FrameContent& frame) override;
  bool saveSnapshot(const std::string& path) override;
  bool showsReadouts() const override { return false; }

  long framesPresented() const { return frames_; }
  const FrameContent& lastFrame() const { return last_; }

 private:
  long frames_ = 0;
  FrameContent last_;
};

}  // namespace corvena
