// Helpers shared by the simulator tests.
#pragma once

#include "engine/Engine.h"
#include "link/CommandMessage.h"
#include "view/FrameComposer.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace corvena::test {

// A message with physical values in hundredths (rounded, so that -19.99
// travels as -1999 whatever the binary rounding of the literal).
inline CommandValues cmd(int code, std::initializer_list<double> physical = {}) {
  CommandValues v{};
  v[0] = code;
  int k = 1;
  for (double p : physical) v[k++] = std::round(p * kWireScale);
  return v;
}

// One frame as the frame loop drew it.
struct DrawnFrame {
  bool motion;
  JointVector joints;  // internal
  Vec3f hand;          // robot frame
  Vec3f target;        // robot frame
};

// An engine driven the way the frame loop drives it, its frames collected
// instead of shown.
struct Rig {
  explicit Rig(const ArmModel& model) : engine(model), camera(initialCamera(model.scene)), history(startFrames(model)) {
    engine.setStatusCallback([this](StatusRecord& r, int count) {
      status = r;
      statusCount = count;
      ++statusWrites;
    });
  }
  // Composes the next frame as the frame loop does (the held keys turn the camera).
  void drawFrame(bool motion = false) {
    turnCamera(camera, keys, engine.model().scene);
    last = composeFrame(history, engine.model(), engine.state(), camera);
    frames.push_back({motion, engine.state().jointAngle, engine.handRobot(), engine.state().targetPoint});
  }
  // The running motion's next step and its frame; after the last step the next queued motion starts.
  void stepMotion() {
    const bool lastStep = engine.step();
    drawFrame(true);
    if (lastStep) engine.finishMotion();
  }
  // One message the classic way, run to its end: a motion draws all its frames.
  void send(const CommandValues& v) {
    engine.command(v, Origin::classic);
    while (engine.stepping()) stepMotion();
  }
  void send(int code, std::initializer_list<double> physical = {}) { send(cmd(code, physical)); }
  // Sends and returns the number of frames the command drew.
  int run(int code, std::initializer_list<double> physical = {}) {
    const std::size_t before = frames.size();
    send(code, physical);
    return int(frames.size() - before);
  }
  // Whether frames carry the read-out panels.
  void setReadouts(bool on) { history.readouts = on; }
  long framesDrawn() const { return history.drawn; }
  int alarm() const { return engine.state().alarmState; }
  double outside(int joint) const { return engine.toOutside(joint, engine.state().jointAngle[joint]); }

  Engine engine;
  KeyState keys{};  // held while frames are drawn
  Camera camera;
  FrameHistory history;
  std::vector<DrawnFrame> frames;
  FrameContent last;
  StatusRecord status;
  int statusCount = 0;
  int statusWrites = 0;
};

}  // namespace corvena::test
