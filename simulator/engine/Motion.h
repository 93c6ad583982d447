// A motion as a value: everything its remaining steps need, planned once
// (Planners.h) and advanced one step per frame (Stepping.h).
#pragma once

#include "Model.h"

#include <array>

namespace corvena {

// What the planner worked out, kept for inspection.
struct MotionInfo {
  int stepCount = 0;
  Vec3f endPoint, circleCentre, circleAxis;
  double sweepAngle = 0;
  bool degenerateCircle = false;
};

// Steps run 0 ... count; the last step lands exactly on the goal.
struct Motion {
  enum class Kind { none, joint, line, circle, fingers };
  Kind kind = Kind::none;
  int count = 0;                                     // the last step
  int next = 0;                                      // the step the next frame draws
  int drawn = 0;                                     // the step drawn last (0 before the first frame)
  bool finished = false;                             // the last step is drawn
  bool paused = false;                               // frames go on, the arm stands still
  JointVector start{}, goal{};                       // joint motions
  Vec3f from, delta, end;                            // line: from + s * delta; every path ends at `end`
  std::array<double, 3> centre{}, radius{}, axis{};  // circle: centre + rotate(radius, axis, -s * sweep)
  double sweep = 0;
  Orientation orientation;            // paths: the hand orientation of their inverse kinematics
  double angleFrom = 0, angleTo = 0;  // paths: hand angle C along the profile
  bool interpolateAngle = false;
  double fingerTarget = 0;  // fingers: the opening it ends at, mm
  long id = 0;              // counts the motions started
  MotionInfo info;
  bool active() const { return kind != Kind::none; }
};

}  // namespace corvena
