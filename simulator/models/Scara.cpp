// Four-axis SCARA arm HS-4535G: two rotary arm joints, a vertical quill
// (positive moves the hand down) and a rotary hand joint.
#include "Models.h"

#include <cmath>

namespace corvena {

namespace {
constexpr double kA1 = 125, kA2 = 225;
}

void scaraForward(const double* q, const Mat4& baseDrawing, ForwardResult& out) {
  // The chain is in the robot frame; the scene gets its mirror image.
  const Mat4 base = mirrorY(baseDrawing);
  const Mat4 f1 = base * translation(0, 0, 312) * rotationZ(q[0]);
  const Mat4 f2 = f1 * translation(kA1, 0, 65) * rotationZ(q[1]);
  // The fixed heights add up to 312 + 65 - 131 = 246, so the hand sits 246 - q[2] above the base,
  // 146 at the initial 100. scaraInverse repeats the 246, and both have to change together.
  const Mat4 f3 = f2 * translation(kA2, 0, -131 - q[2]);
  const Mat4 f4 = f3 * rotationZ(q[3]);
  out.placements[0] = mirrorY(f1);
  out.placements[1] = mirrorY(f2);
  out.placements[2] = mirrorY(f3);
  out.placementCount = 3;
  // The hand joint turns about its own vertical axis, so f4 and f3 share an origin and q[3] cannot
  // move the tip.
  out.handTip = mirrorY(origin(f4));
  out.wristPoint = out.handTip;
  out.statusAngleC = q[0] + q[1] + q[3];
}

// fk must come from the same q: the quill's frame and the tip are taken from fk, the hand's turn
// from q[3]. Mirroring a second time undoes the mirror scaraForward applied.
void scaraHandFrame(const double* q, const ForwardResult& fk, std::array<double, 16>& out) {
  // The quill's frame turned by the hand joint, its z axis pointing down.
  const Mat4 f3 = mirrorY(fk.placements[2]);
  const double c = std::cos(q[3]), s = std::sin(q[3]);
  const Vec3f tip = mirrorY(fk.handTip);
  out = {};
  // Flipping two axes, not one, keeps the frame right-handed.
  for (int r = 0; r < 3; ++r) {
    const double x = f3[4 * r], y = f3[4 * r + 1];
    out[4 * r] = x * c + y * s;          // Rz(q3) * Rx(pi): x stays
    out[4 * r + 1] = -(-x * s + y * c);  // y and z flip
    out[4 * r + 2] = -f3[4 * r + 2];
  }
  out[3] = tip.x;
  out[7] = tip.y;
  out[11] = tip.z;
  out[15] = 1;
}

bool scaraInverse(const Vec3f& p, const Orientation& orientation, double* q) {
  const double x = p.x, y = p.y, r2 = x * x + y * y, r = std::sqrt(r2);
  q[2] = 246 - double(p.z);
  // Law of cosines at the elbow, for one of the two elbow solutions: q[1] lies in [-pi, 0] and is
  // 0 at full stretch, r = 350. With r above 350 or below 100 acos returns NaN, and the final
  // check reports failure.
  q[1] = -(kPi - std::acos((kA1 * kA1 + kA2 * kA2 - r2) / (2 * kA1 * kA2)));
  // The shoulder leads the target's direction to make up for the negative elbow angle: for (225,
  // 125) it is 29.05 + 60.95 = 90 degrees, with q[1] at -90.
  q[0] = std::atan2(y, x) + std::acos((r2 + kA1 * kA1 - kA2 * kA2) / (2 * kA1 * r));
  // Needs q[0] and q[1] first: the three turns must add up to the commanded hand angle, the same
  // sum scaraForward reports.
  q[3] = orientation.angles[2] - q[0] - q[1];
  return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[3]);
}

const ArmModel& scaraModel() {
  static const ArmModel model{
      .arm = *arms::findByKey("4Axes"),
      .joints = {{
          {.lowerLimit = -155, .upperLimit = 155, .maxSpeed = 2400},
          {.lowerLimit = -145, .upperLimit = 145, .maxSpeed = 2400},
          {.rotary = false, .lowerLimit = 0, .upperLimit = 200, .maxSpeed = 2000, .initial = 100},
          {.lowerLimit = -360, .upperLimit = 360, .maxSpeed = 2400},
      }},
      .cartesianLowerLimit = {-1300, -1300, 0},
      .cartesianUpperLimit = {1300, 1300, 1300},
      .inclusiveCartesianLimits = true,
      .linearMaxSpeed = 7200,
      .initialOrientationDeg = {0, 0, 0},
      .pathStepFactor = 0.06668,
      .orientationFromMessage = {false, false, true},
      .linearInterpolatesHandAngle = true,
      .circleSetsHandAngle = true,
      .cartesianSpeedSettings = true,
      .baseOffset = BaseOffsetRule::transRz,
      .statusReportsWrist = false,
      .handAnglePanel = true,
      .scene = {.title = "HS-4535G ver1.0",
                .cameraAzimuth = degToRad(-20),
                .cameraElevation = kPi / 6,
                .cameraDistance = 1300,
                .cameraTarget = {0, 0, 300},
                .elevationUpperBound = 1.54,
                .roomHalfWidth = 2300,
                .roomHeight = 2300,
                .axisLength = 2300,
                .meshes = {{"Model/local0.mqo", -1},
                           {"Model/local1.mqo", 0},
                           {"Model/local2.mqo", 1},
                           {"Model/local3.mqo", 2}}},
      .forward = scaraForward,
      .inverse = scaraInverse,
      .handOrientation =
          [](const ForwardResult& fk, const std::array<double, 3>& commanded, std::array<double, 3>& out) {
            out = commanded;
            out[2] = fk.statusAngleC;  // the hand angle the joints make
          },
      .handFrame = scaraHandFrame,
  };
  return model;
}

}  // namespace corvena
