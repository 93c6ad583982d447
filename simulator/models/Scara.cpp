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
  const Mat4 f3 = f2 * translation(kA2, 0, -131 - q[2]);
  const Mat4 f4 = f3 * rotationZ(q[3]);
  out.placements[0] = mirrorY(f1);
  out.placements[1] = mirrorY(f2);
  out.placements[2] = mirrorY(f3);
  out.placementCount = 3;
  out.handTip = mirrorY(origin(f4));
  out.wristPoint = out.handTip;
  out.statusAngleC = q[0] + q[1] + q[3];
}

bool scaraInverse(const Vec3f& p, const Orientation& orientation, double* q) {
  const double x = p.x, y = p.y, r2 = x * x + y * y, r = std::sqrt(r2);
  q[2] = 246 - double(p.z);
  q[1] = -(kPi - std::acos((kA1 * kA1 + kA2 * kA2 - r2) / (2 * kA1 * kA2)));
  q[0] = std::atan2(y, x) + std::acos((r2 + kA1 * kA1 - kA2 * kA2) / (2 * kA1 * r));
  q[3] = orientation.angles[2] - q[0] - q[1];
  return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[3]);
}

const ArmModel& scaraModel() {
  static const ArmModel model = [] {
    ArmModel m{};
    m.programName = "CorvenaGUI_4Axes";
    m.className = "HS_4535G";
    m.jointCount = 4;
    const double lower[4] = {-155, -145, 0, -360}, upper[4] = {155, 145, 200, 360};
    const double speed[4] = {2400, 2400, 2000, 2400}, initial[4] = {0, 0, 100, 0};
    for (int i = 0; i < 4; ++i) {
      JointSpec& j = m.joints[i];
      j.rotary = i != 2;
      j.lowerLimit = lower[i];
      j.upperLimit = upper[i];
      j.maxSpeed = speed[i];
      j.initial = initial[i];
    }
    m.cartesianLowerLimit = {-1300, -1300, 0};
    m.cartesianUpperLimit = {1300, 1300, 1300};
    m.inclusiveCartesianLimits = true;
    m.linearMaxSpeed = 7200;
    m.initialOrientationDeg = {0, 0, 0};
    m.cartesianMoves = m.circularMoves = true;
    m.pathStepFactor = 0.06668;
    m.orientationFromMessage = {false, false, true};
    m.linearInterpolatesHandAngle = true;
    m.circleSetsHandAngle = true;
    m.cartesianSpeedSettings = true;
    m.baseOffset = BaseOffsetRule::transRz;
    m.statusReportsWrist = false;
    m.statusLine2Count = 5;
    m.handAnglePanel = true;

    SceneConstants& s = m.scene;
    s.title = "HS-4535G ver1.0";
    s.cameraAzimuth = degToRad(-20);
    s.cameraElevation = kPi / 6;
    s.cameraDistance = 1300;
    s.cameraTarget = {0, 0, 300};
    s.elevationUpperBound = 1.54;
    s.roomHalfWidth = s.roomHeight = s.axisLength = 2300;
    s.meshes = {{"Model/local0.mqo", -1}, {"Model/local1.mqo", 0}, {"Model/local2.mqo", 1}, {"Model/local3.mqo", 2}};
    m.forward = scaraForward;
    m.inverse = scaraInverse;
    m.handOrientation = [](const ForwardResult& fk, const std::array<double, 3>& commanded,
                           std::array<double, 3>& out) {
      out = commanded;
      out[2] = fk.statusAngleC;  // the hand angle the joints make
    };
    return m;
  }();
  return model;
}

}  // namespace corvena
