// Two-axis linear table T412BK-200 carrying a T512BK-100.
#include <link/CommandCodes.h>

#include "../ModelLogic.h"

namespace corvena::component {

namespace {

Encoded singleTarget(int, const Matrix34&) { return refusedEncoding(); }

// The simulator takes the x and y of each point as the two joint values.
Encoded circle(int c, const Matrix34& via, const Matrix34& end) {
  Encoded e = plainCommand(c);
  e.values[1] = wireValue(via[0][3]);
  e.values[2] = wireValue(via[1][3]);
  e.values[7] = wireValue(end[0][3]);
  e.values[8] = wireValue(end[1][3]);
  return e;
}

}  // namespace

const ModelDescription& model2Axes() {
  static const ModelDescription model{
      .arm = *arms::findByKey("2Axes"),
      .feedbackLength = 2,
      .manufacturer = "YAMAHA",
      .manipType = "T412BK-200 AND T512BK-100",
      .axisNum = 2,
      .maxSpeedCount = 2,
      .maxSpeedScaled = 2,
      .reportsActivation = false,
      .statusRecordKept = 2,
      .longestMotionSeconds = 110,
      .encodeSingleTarget = singleTarget,
      .encodeCircle = circle,
  };
  return model;
}

}  // namespace corvena::component
