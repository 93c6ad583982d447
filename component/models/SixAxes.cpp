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

const ModelDescription& sixAxesModel() {
  static const ModelDescription model{
      "CorvenaRTC_6Axes", "RV_3SD",
      7, 7,
      "三菱電機", "RV-3SD", 6,
      6, 7, 6,
      false, 0,
      singleTarget, circle, handMatrix,
  };
  return model;
}

}  // namespace corvena::component
