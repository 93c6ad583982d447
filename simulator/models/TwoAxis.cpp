// Two-axis linear table: a T412BK-200 (joint 1) carrying a T512BK-100
// (joint 2) that raises and lowers the hand. Joint values in mm everywhere.
#include "Models.h"

namespace corvena {

namespace {

// Each frame is chained onto the one before, so q[0] moves both axes and the hand, q[1] only the
// second axis and the hand.
void forward(const double* q, const Mat4& baseDrawing, ForwardResult& out) {
  // Over the joint's 0 to 200 mm, 100 - q[0] runs from 100 down to -100: a growing joint value
  // moves the carriage towards negative y.
  const Mat4 t01 = baseDrawing * translation(70, 100 - q[0], 360) * rotationY(kPi / 2);
  // q[1] - 50 runs from -50 to 50 mm along an axis that the quarter turn in t01 has laid along the
  // base's vertical.
  const Mat4 t02 = t01 * translation(q[1] - 50, 0, 64) * rotationZ(kPi / 2);
  const Mat4 t03 = t02 * translation(0, -5, 41.1) * rotationX(kPi / 2);
  out.placements[0] = baseDrawing;
  out.placements[1] = t01;
  out.placements[2] = t02;
  out.placements[3] = t03;
  out.placementCount = 4;
  out.handTip = transformPoint(t02, 0, -79, 41.1);
  out.wristPoint = out.handTip;
  out.statusAngleC = 0;
}

// Circles run in the plane of the joint values: a point (x, y) is the joint pair.
bool jointPlane(const Vec3f& p, const Orientation&, double* q) {
  // x and y are taken straight as joint values, so (120, 40) gives joints 120 and 40. z and the
  // orientation play no part, and limits are not tested here.
  q[0] = p.x;
  q[1] = p.y;
  return true;
}

}  // namespace

const ArmModel& twoAxisModel() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The designated initialisers must keep the order in which ArmModel declares its members.
  static const ArmModel model{
      .arm = *arms::findByKey("2Axes"),
      .joints = {{
          {.rotary = false, .lowerLimit = 0, .upperLimit = 200, .maxSpeed = 400},
          {.rotary = false, .lowerLimit = 0, .upperLimit = 100, .maxSpeed = 360},
      }},
      .cartesianLowerLimit = {-1300, -1300, 0},
      .cartesianUpperLimit = {1300, 1300, 1300},
      .inclusiveCartesianLimits = true,
      .linearMaxSpeed = 360,
      .initialOrientationDeg = {0, 0, 0},
      .circleInJointPlane = true,
      .pathStepFactor = 0.20004,
      .orientationFromMessage = {false, false, false},
      .cartesianSpeedSettings = true,
      .baseOffset = BaseOffsetRule::transRz,
      .statusReportsWrist = false,
      .handAnglePanel = false,
      .scene = {.title = "T412BK-200 AND T512BK-100 ver1.0",
                .cameraAzimuth = degToRad(-20),
                .cameraElevation = kPi / 6,
                .cameraDistance = 1300,
                .cameraTarget = {0, 0, 300},
                .elevationUpperBound = 1.54,
                .lightDistance = 3500,
                .roomHalfWidth = 2300,
                .roomHeight = 2300,
                .axisLength = 2300,
                .meshes = {{"Model/local0.mqo", 0},
                           {"Model/local1.mqo", 1},
                           {"Model/local2.mqo", 2},
                           {"Model/HandBase.mqo", 3}}},
      .forward = forward,
      .inverse = jointPlane,
  };
  return model;
}

}  // namespace corvena
