// Four-axis SCARA HS-4535G: position and hand angle only.
#include <link/CommandCodes.h>

#include <cmath>

#include "../ModelLogic.h"

namespace corvena::component {

namespace {

Encoded badArgument() {
  Encoded e;
  e.kind = Encoded::Kind::badArgument;
  return e;
}

// The absolute and relative codes send the same values: x, y, z and the hand angle C.
Encoded singleTarget(int c, const Matrix34& m) {
  if (isVerticalApproach(m)) {
    return badArgument();
  }
  Encoded e = plainCommand(c);
  e.values[1] = wireValue(m[0][3]);
  e.values[2] = wireValue(m[1][3]);
  e.values[3] = wireValue(m[2][3]);
  e.values[6] = wireValue(toDegrees(std::atan2(m[0][1], m[0][0])));
  return e;
}

// Plain form without its special case: a vertical approach is refused.
bool plainPose(const Matrix34& m, Pose& p) {
  if (isVerticalApproach(m)) {
    return false;
  }
  p.x = m[0][3];
  p.y = m[1][3];
  p.z = m[2][3];
  p.b = toDegrees(std::asin(-m[0][2]));
  p.a = toDegrees(std::atan2(m[1][2], m[2][2]));
  p.c = toDegrees(std::atan2(m[0][1], m[0][0]));
  return true;
}

Encoded circle(int c, const Matrix34& via, const Matrix34& end) {
  Pose v, t;
  if (!plainPose(via, v) || !plainPose(end, t)) {
    return badArgument();
  }
  Encoded e = plainCommand(c);
  putPose(e.values, 1, v);
  putPose(e.values, 7, t);
  return e;
}

}  // namespace

const ModelDescription& model4Axes() {
  static const ModelDescription model{
      .arm = *arms::findByKey("4Axes"),
      .feedbackLength = 5,
      .manufacturer = "DENSO WAVE",
      .manipType = "HS-4535G",
      .axisNum = 4,
      .maxSpeedCount = 5,
      .maxSpeedScaled = 4,
      .reportsActivation = true,
      .statusRecordKept = 5,
      .longestMotionSeconds = 120,
      .encodeSingleTarget = singleTarget,
      .encodeCircle = circle,
  };
  return model;
}

}  // namespace corvena::component
