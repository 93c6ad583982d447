// Single linear axis T412BK-200: no Cartesian moves.
#include "../ModelLogic.h"

namespace corvena::component {

namespace {

// Both encoders ignore the code and the points, so each Cartesian request for this arm ends as a
// refusal.
Encoded singleTarget(int, const Matrix34&) { return refusedEncoding(); }
Encoded circle(int, const Matrix34&, const Matrix34&) { return refusedEncoding(); }

}  // namespace

const ModelDescription& model1Axis() {
  // Built on the first call and kept until exit. With a call limit of 10 s, moveLimit gives this
  // model 46 + 10 = 56 s.
  static const ModelDescription model{
      .arm = *arms::findByKey("1Axis"),
      .feedbackLength = 1,
      .manufacturer = "YAMAHA",
      .manipType = "T412BK-200",
      .axisNum = 1,
      .maxSpeedCount = 1,
      .maxSpeedScaled = 1,
      .reportsActivation = false,
      .statusRecordKept = 2,
      .longestMotionSeconds = 46,
      .encodeSingleTarget = singleTarget,
      .encodeCircle = circle,
  };
  return model;
}

}  // namespace corvena::component
