// Two-axis linear table: a T412BK-200 (joint 1) carrying a T512BK-100
// (joint 2) that raises and lowers the hand. Joint values in mm everywhere.
#include "Models.h"

namespace corvena {

namespace {

void forward(const double* q, const Mat4& baseDrawing, ForwardResult& out) {
  const Mat4 t01 = baseDrawing * translation(70, 100 - q[0], 360) * rotationY(kPi / 2);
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
  q[0] = p.x;
  q[1] = p.y;
  return true;
}

}  // namespace

const ArmModel& twoAxisModel() {
  static const ArmModel model = [] {
    ArmModel m{};
    m.programName = "CorvenaGUI_2Axes";
    m.className = "T412BK_200_AND_T512BK_100";
    m.jointCount = 2;
    m.joints[0] = JointSpec{false, 0, false, 0, 200, 400, 0, 0};
    m.joints[1] = JointSpec{false, 0, false, 0, 100, 360, 0, 0};
    m.cartesianLowerLimit = {-1300, -1300, 0};
    m.cartesianUpperLimit = {1300, 1300, 1300};
    m.inclusiveCartesianLimits = true;
    m.linearMaxSpeed = 360;
    m.initialOrientationDeg = {0, 0, 0};
    m.cartesianMoves = false;
    m.circularMoves = true;
    m.circleInJointPlane = true;
    m.pathStepFactor = 0.20004;
    m.orientationFromMessage = {false, false, false};
    m.cartesianSpeedSettings = true;
    m.baseOffset = BaseOffsetRule::transRz;
    m.statusReportsWrist = false;
    m.statusLine2Count = 3;
    m.handAnglePanel = false;

    SceneConstants& s = m.scene;
    s.title = "T412BK-200 AND T512BK-100 ver1.0";
    s.cameraAzimuth = degToRad(-20);
    s.cameraElevation = kPi / 6;
    s.cameraDistance = 1300;
    s.cameraTarget = {0, 0, 300};
    s.elevationUpperBound = 1.54;
    s.lightDistance = 3500;
    s.roomHalfWidth = s.roomHeight = s.axisLength = 2300;
    s.meshes = {{"Model/local0.mqo", 0}, {"Model/local1.mqo", 1}, {"Model/local2.mqo", 2}, {"Model/HandBase.mqo", 3}};
    m.forward = forward;
    m.inverse = jointPlane;
    return m;
  }();
  return model;
}

}  // namespace corvena
