/*
 * Turns the controller state into the description of a picture that a view draws, kept in one
 * FrameContent that is reused from frame to frame. composeFrame makes a new frame: it copies the
 * camera, moves the trail on and has composeContent rebuild placements, panels, objects and alarm
 * lines. refreshFrame runs just that last step, so trail, camera and text size stay as they were.
 * startFrames must supply the history first, since it sets the trail flag that the later calls
 * leave alone.
 */
#include "FrameComposer.h"

#include "engine/Alarms.h"
#include "engine/Fingers.h"
#include "engine/Kinematics.h"

#include <cstdio>
#include <string>
#include <utility>

namespace corvena {

namespace {

std::string format(const char* fmt, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

// Read-out panels at their pixel places: the hand position, the hand angle
// where the model shows it, and the joint values.
void composePanels(const ArmModel& model, const ControllerState& s, std::vector<Panel>& panels) {
  const ForwardResult& fk = s.fk;
  // The hand tip is kept in the drawing frame, whose y is mirrored against the robot frame, so y
  // is negated for the read-out.
  Panel hand{{0, 0, 150, 80},
             {{0, 0, "手先位置"},
              {0, 20, format(" x:%.2f[mm]", fk.handTip.x)},
              {0, 40, format(" y:%.2f[mm]", -fk.handTip.y)},
              {0, 60, format(" z:%.2f[mm]", fk.handTip.z)}}};
  panels.push_back(std::move(hand));
  if (model.handAnglePanel)
    panels.push_back(
        Panel{{0, 80, 150, 120}, {{0, 80, "手先姿勢"}, {0, 100, format(" C:%.2f[deg]", radToDeg(fk.statusAngleC))}}});
  const int n = model.arm.jointCount;
  // The title takes 20 pixels and each joint 20 more: six joints put the bottom edge at 140.
  Panel joints{{440, 0, 640, 20 + 20 * n}, {{440, 0, "関節値"}}};
  for (int i = 0; i < n; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " Joint%d:%.2f[%s]", i + 1, toOutside(model, i, s.jointAngle[i]),
                  model.joints[i].rotary ? "deg" : "mm");
    joints.lines.push_back({440, 20 + 20 * i, buf});
  }
  panels.push_back(std::move(joints));
}

// Everything but the camera, the trail and the text size.
void composeContent(const ArmModel& model, const ControllerState& s, bool readouts, FrameContent& f) {
  f.placements.assign(s.fk.placements.begin(), s.fk.placements.begin() + s.fk.placementCount);
  // Cleared even without read-outs, so that switching them off leaves no old panels behind.
  f.panels.clear();
  if (readouts) composePanels(model, s, f.panels);

  // The work cell's objects; the one a shown collision met in red.
  f.objects.resize(s.world.objects.size());
  for (std::size_t k = 0; k < f.objects.size(); ++k) f.objects[k] = mirrorY(s.world.objects[k].pose);
  // The gripper's fingers after them, at the hand, half the opening to each side.
  if (s.gripper && takesGripper(model)) {
    const world::Pose hand = handPose(model, s);
    const double half = s.gripper->opening / 2;
    // An opening of 40 puts the fingers at +20 and -20 along the hand's y; the offset is applied
    // before the mirror, in the hand's own frame.
    for (const double side : {1.0, -1.0}) f.objects.push_back(mirrorY(hand * translation(0, side * half, 0)));
  }

  const int shown = shownAlarm(s);
  f.hitObject = shown == alarmCollision && s.world.hit ? s.world.hit->contact.objectIndex : -1;
  if (shown == 0) {
    f.alarmLines.clear();
  } else if (shown == alarmCollision) {
    std::array<std::string, 2> lines = collisionAlarmLines(s);
    // The size is tested first because the list is empty after a frame without an alarm, and
    // indexing it would be invalid.
    if (f.alarmLines.size() != 2 || f.alarmLines[0].text != lines[0] || f.alarmLines[1].text != lines[1]) {
      f.alarmLines.clear();
      f.alarmLines.push_back({0, 400, std::move(lines[0])});
      f.alarmLines.push_back({0, 440, std::move(lines[1])});
    }
  } else if (f.alarmLines.size() != 2 || f.alarmLines[0].text != alarmTitle(shown)) {
    f.alarmLines.clear();
    f.alarmLines.push_back({0, 400, alarmTitle(shown)});
    f.alarmLines.push_back({0, 440, alarmExplanation(shown)});
  }
}

}  // namespace

Camera initialCamera(const SceneConstants& scene) { return {scene.cameraAzimuth, scene.cameraElevation}; }

void turnCamera(Camera& c, const KeyState& keys, const SceneConstants& scene) {
  if (keys[key::up] && c.elevation < scene.elevationUpperBound) c.elevation += kCameraStep;
  if (keys[key::down] && c.elevation > 0) c.elevation -= kCameraStep;
  if (keys[key::right]) c.azimuth -= kCameraStep;
  if (keys[key::left]) c.azimuth += kCameraStep;
}

FrameHistory startFrames(const ArmModel& model, bool readouts) {
  FrameHistory h;
  const Camera c = initialCamera(model.scene);
  h.frame.cameraAzimuth = c.azimuth;
  h.frame.cameraElevation = c.elevation;
  h.frame.drawTrail = model.scene.trail;
  h.readouts = readouts;
  return h;
}

const FrameContent& composeFrame(FrameHistory& h, const ArmModel& model, const ControllerState& s,
                                 const Camera& camera) {
  FrameContent& f = h.frame;
  f.cameraAzimuth = camera.azimuth;
  f.cameraElevation = camera.elevation;
  if (model.scene.trail) {
    // Runs from the oldest point to the newest; the other way round, trail[0] would be copied into
    // every place.
    for (int k = kTrailLength - 1; k > 0; --k) f.trail[k] = f.trail[k - 1];
    f.trail[0] = s.fk.handTip;
  }
  composeContent(model, s, h.readouts, f);
  // Read before the count goes up, so the first frame gets 16 and later ones 18.
  f.textSize = h.drawn == 0 ? 16 : 18;
  ++h.drawn;
  return f;
}

const FrameContent& refreshFrame(FrameHistory& h, const ArmModel& model, const ControllerState& s) {
  composeContent(model, s, h.readouts, h.frame);
  return h.frame;
}

}  // namespace corvena
