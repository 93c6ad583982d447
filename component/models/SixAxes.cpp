// Six-axis articulated arm RV-3SD: the reference model.
#include <link/CommandCodes.h>

#include "../ModelLogic.h"

namespace corvena::component {

namespace {

bool isAbsolute(int c) { return c == code::moveLinearCartesianAbs || c == code::movePTPCartesianAbs; }

Encoded singleTarget(int c, const Matrix34& target) {
  Encoded e = plainCommand(c);
  putPose(e.values, 1, matrixToPose(target, isAbsolute(c) ? PoseForm::absolute : PoseForm::plain));
  return e;
}

// Both circle codes send both points in the absolute form.
Encoded circle(int c, const Matrix34& via, const Matrix34& end) {
  Encoded e = plainCommand(c);
  putPose(e.values, 1, matrixToPose(via, PoseForm::absolute));
  putPose(e.values, 7, matrixToPose(end, PoseForm::absolute));
  return e;
}

// The absolute form sends B as 180 - asin(-M[0][2]): undo that before building the rotation.
Matrix34 handMatrix(const Pose& hand) {
  Pose p = hand;
  p.b = 180.0 - hand.b;
  return poseToMatrix(p);
}

}  // namespace

const ModelDescription& model6Axes() {
  static const ModelDescription model{
      .arm = *arms::findByKey("6Axes"),
      .feedbackLength = 7,
      .manufacturer = "三菱電機",
      .manipType = "RV-3SD",
      .axisNum = 6,
      .maxSpeedCount = 7,
      .maxSpeedScaled = 6,
      .reportsActivation = false,
      .statusRecordKept = 0,
      .longestMotionSeconds = 300,
      .encodeSingleTarget = singleTarget,
      .encodeCircle = circle,
      .handMatrix = handMatrix,
  };
  return model;
}

}  // namespace corvena::component
