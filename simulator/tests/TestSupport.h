// Helpers shared by the simulator tests.
#pragma once

#include "engine/Engine.h"
#include "link/CommandMessage.h"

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

// One frame as the engine handed it out.
struct DrawnFrame {
  bool motion;
  JointVector joints;  // internal
  Vec3f hand;          // robot frame
  Vec3f target;        // robot frame
};

// An engine whose frames are collected instead of shown.
struct Rig {
  explicit Rig(const ArmModel& model) : engine(model) {
    engine.setFrameCallback([this](const FrameContent& f, bool motion) {
      frames.push_back({motion, engine.state().jointAngle, engine.handRobot(), engine.state().targetPoint});
      last = f;
    });
    engine.setStatusCallback([this](StatusRecord& r, int count) {
      status = r;
      statusCount = count;
      ++statusWrites;
    });
  }
  void send(int code, std::initializer_list<double> physical = {}) { engine.handleCommand(cmd(code, physical)); }
  // Sends and returns the number of frames the command drew.
  int run(int code, std::initializer_list<double> physical = {}) {
    const std::size_t before = frames.size();
    send(code, physical);
    return int(frames.size() - before);
  }
  int alarm() const { return engine.state().alarmState; }
  double outside(int joint) const { return engine.toOutside(joint, engine.state().jointAngle[joint]); }

  Engine engine;
  std::vector<DrawnFrame> frames;
  FrameContent last;
  StatusRecord status;
  int statusCount = 0;
  int statusWrites = 0;
};

}  // namespace corvena::test
