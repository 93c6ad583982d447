/*
 * Collects a run in memory and hands it to the page writer at the end. open() fixes the scene and
 * the order of the moving bodies; after that frameDrawn() appends one record per kept frame, while
 * commandHandled() and queuedRefused() supply the texts and refusals that go with them. Motions
 * are matched to their commands by following the engine's running id and queue length, with a
 * local queue of texts that mirrors the engine's own. Events are tied to the frame kept last, so
 * they depend on the order in which frames and commands are reported.
 */
#include "shell/ReplayRecorder.h"

#include "engine/Alarms.h"
#include "engine/Dispatch.h"
#include "engine/Kinematics.h"
#include "link/CommandCodes.h"
#include "replay/ReplayWriter.h"
#include "shell/CommandTrace.h"
#include "view/MqoLoader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace corvena {

namespace {

// Returns null for a code not listed, which commandText() then shows as "command (N)"; a new
// command needs its case here to appear by name.
const char* commandName(int c) {
  switch (c) {
    case code::clearAlarms:
      return "clearAlarms";
    case code::getActiveAlarm:
      return "getActiveAlarm";
    case code::getFeedbackPosJoint:
      return "getFeedbackPosJoint";
    case code::getState:
      return "getState";
    case code::servoOFF:
      return "servoOFF";
    case code::servoON:
      return "servoON";
    case code::setSoftLimitJoint:
      return "setSoftLimitJoint";
    case code::closeGripper:
      return "closeGripper";
    case code::getFeedbackPosCartesian:
      return "getFeedbackPosCartesian";
    case code::moveGripper:
      return "moveGripper";
    case code::moveLinearCartesianAbs:
      return "moveLinearCartesianAbs";
    case code::moveLinearCartesianRel:
      return "moveLinearCartesianRel";
    case code::movePTPCartesianAbs:
      return "movePTPCartesianAbs";
    case code::movePTPCartesianRel:
      return "movePTPCartesianRel";
    case code::movePTPJointAbs:
      return "movePTPJointAbs";
    case code::movePTPJointRel:
      return "movePTPJointRel";
    case code::openGripper:
      return "openGripper";
    case code::pause:
      return "pause";
    case code::resume:
      return "resume";
    case code::stop:
      return "stop";
    case code::setAccelTimeCartesian:
      return "setAccelTimeCartesian";
    case code::setAccelTimeJoint:
      return "setAccelTimeJoint";
    case code::setBaseOffset:
      return "setBaseOffset";
    case code::setControlPointOffset:
      return "setControlPointOffset";
    case code::setMaxSpeedCartesian:
      return "setMaxSpeedCartesian";
    case code::setMaxSpeedJoint:
      return "setMaxSpeedJoint";
    case code::setMinAccelTimeCartesian:
      return "setMinAccelTimeCartesian";
    case code::setMinAccelTimeJoint:
      return "setMinAccelTimeJoint";
    case code::setSoftLimitCartesian:
      return "setSoftLimitCartesian";
    case code::setSpeedCartesian:
      return "setSpeedCartesian";
    case code::setSpeedJoint:
      return "setSpeedJoint";
    case code::moveCircularCartesianAbs:
      return "moveCircularCartesianAbs";
    case code::moveCircularCartesianRel:
      return "moveCircularCartesianRel";
    case code::setHome:
      return "setHome";
    case code::goHome:
      return "goHome";
    default:
      return nullptr;
  }
}

// Flattens one material's run of vertices into plain float lists, three floats per vertex for
// positions and again for normals, so 6 vertices give 18 floats in each. The material index must
// be valid for data.materials, as it is not checked here.
replay::Batch batchOf(const MeshData& data, const MeshBatch& b) {
  replay::Batch out;
  const MqoMaterial& m = data.materials[static_cast<std::size_t>(b.material)];
  out.color = m.color;
  out.diffuse = m.diffuse;
  out.ambient = m.ambient;
  out.emissive = m.emissive;
  out.specular = m.specular;
  out.power = m.power;
  out.positions.reserve(b.count * 3);
  out.normals.reserve(b.count * 3);
  for (std::size_t i = b.first; i < b.first + b.count; ++i) {
    const MeshVertex& v = data.vertices[i];
    out.positions.insert(out.positions.end(), {v.position.x, v.position.y, v.position.z});
    out.normals.insert(out.normals.end(), {v.normal.x, v.normal.y, v.normal.z});
  }
  return out;
}

// The alarm a frame shows, as one line; empty for none.
std::string shownAlarmText(const ControllerState& s) {
  // The text doubles as the identity of the alarm: noteAlarm() compares it with the previous one,
  // so anything that alters the wording also produces a new event.
  const int code = shownAlarm(s);
  if (code == 0) return {};
  if (code == alarmCollision) {
    const std::array<std::string, 2> lines = collisionAlarmLines(s);
    return lines[1].empty() ? lines[0] : lines[0] + " " + lines[1];
  }
  return std::string(alarmTitle(code)) + alarmExplanation(code);
}

std::string refusalText(const CommandValues& v, Outcome o, const ControllerState& s, int jointCount) {
  // Outcomes without a specific reason fall back to their general text, without the word
  // "refused".
  const std::string reason = refusalReason(s, o);
  return commandText(v, jointCount) + " -> " + (reason.empty() ? outcomeText(o) : "refused: " + reason);
}

}  // namespace

std::string commandText(const CommandValues& v, int jointCount) {
  const int c = static_cast<int>(v[0]);
  // The name is looked up only when the code is a whole number; otherwise truncation would give
  // 12.5 the name of command 12.
  const char* name = v[0] == c ? commandName(c) : nullptr;
  std::string text = name ? name : "command";
  char buf[48];
  std::snprintf(buf, sizeof buf, " (%.0f)", v[0]);
  if (!name) text += buf;
  // Joint motions show every joint; other commands their values up to the last one set.
  int count = 0;
  for (int k = 1; k < kCommandValueCount; ++k)
    if (v[k] != 0) count = k;
  // Trailing zeros are real targets in a joint motion: with 6 joints and values 10, 20, 0, 0, 0, 0
  // the loop above stops at 2, and this raises the count to 6.
  if (c == code::movePTPJointAbs || c == code::movePTPJointRel) count = std::max(count, jointCount);
  for (int k = 1; k <= count; ++k) {
    // Up to 15 significant digits without trailing zeros, so 45 prints as "45" and 0.1 as "0.1".
    std::snprintf(buf, sizeof buf, " %.15g", v[k] / kWireScale);
    text += buf;
  }
  return text;
}

replay::Run replayScene(const ArmModel& model, const SceneConstants& scene, const ControllerState& state,
                        std::vector<std::string>* notes) {
  replay::Run run;
  run.program = model.arm.simulatorProgram;
  run.title = scene.title;
  run.frameRate = 60;
  run.jointCount = model.arm.jointCount;
  for (int i = 0; i < model.arm.jointCount; ++i) run.jointUnits.push_back(model.joints[i].rotary ? "deg" : "mm");
  run.cartesian = offers(model, MotionClass::cartesian);

  replay::SceneView& v = run.scene;
  v.cameraAzimuth = scene.cameraAzimuth;
  v.cameraElevation = scene.cameraElevation;
  v.cameraDistance = scene.cameraDistance;
  v.cameraTarget = scene.cameraTarget;
  v.fieldOfView = 60;
  v.lightDistance = scene.lightDistance;
  v.lightRange = scene.lightRange;
  v.lightAttenuation = scene.lightAttenuation;
  v.roomHalfWidth = scene.roomHalfWidth;
  v.roomHeight = scene.roomHeight;
  v.axisLength = scene.axisLength;
  v.trail = scene.trail;

  run.linkCount = state.fk.placementCount;
  // Counts on from the links as workpieces are added below, so links and workpieces share one
  // numbering.
  run.placementCount = run.linkCount;
  for (const MeshSlot& slot : scene.meshes) {
    MeshData data;
    std::string why;
    // An unreadable mesh costs only its own picture; the rest of the run is still recorded.
    if (!loadMqoFile(slot.file, data, &why)) {
      if (notes) notes->push_back("mesh " + slot.file + " left out: " + why);
      continue;
    }
    replay::Mesh mesh;
    // A number beyond the links would name a workpiece's body, since those start at linkCount, so
    // such a slot gets -1 instead.
    mesh.placement = slot.placement < run.linkCount ? slot.placement : -1;
    for (const MeshBatch& b : data.batches)
      if (b.count > 0) mesh.batches.push_back(batchOf(data, b));
    run.meshes.push_back(std::move(mesh));
  }

  // Cell objects: fixed ones with their pose, workpieces as bodies of their own.
  const std::size_t objects = std::min(scene.objects.size(), state.world.objects.size());
  for (std::size_t k = 0; k < objects; ++k) {
    const SceneObject& o = scene.objects[k];
    const world::ObjectState& at = state.world.objects[k];
    std::vector<float> positions;
    positions.reserve(o.triangles.size() * 3);
    for (const Vec3f& p : o.triangles) positions.insert(positions.end(), {p.x, p.y, p.z});
    const std::array<float, 3> color{o.color.r / 255.0f, o.color.g / 255.0f, o.color.b / 255.0f};
    if (at.workpiece) {
      replay::Batch b;
      b.color = {color[0], color[1], color[2], 1};
      b.diffuse = 1;
      b.ambient = 1;
      b.positions = std::move(positions);
      replay::Mesh mesh;
      // With 7 links, the first workpiece takes placement 7 and the second 8, leaving
      // placementCount at 9. frameDrawn() must append the poses in this same order.
      mesh.placement = run.placementCount++;
      mesh.batches.push_back(std::move(b));
      run.meshes.push_back(std::move(mesh));
    } else {
      replay::Object object;
      object.name = at.name;
      object.color = color;
      // A fixed object is mirrored once here; a workpiece's pose is mirrored anew for each kept
      // frame in frameDrawn().
      object.pose = mirrorY(at.pose);
      object.positions = std::move(positions);
      run.objects.push_back(std::move(object));
    }
  }
  return run;
}

bool ReplayRecorder::open(const std::string& path, const ArmModel& model, const SceneConstants& scene,
                          const ControllerState& state, std::string& error) {
  // The page is written at the end: a folder that cannot take it is told now, not then.
  const std::string probe = path + ".part";
  // The trial uses a neighbouring name, so an existing page at the path itself is left untouched
  // until write().
  std::FILE* f = std::fopen(probe.c_str(), "w");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  std::fclose(f);
  std::remove(probe.c_str());

  std::vector<std::string> notes;
  run_ = replayScene(model, scene, state, &notes);
  for (const std::string& n : notes) std::fprintf(stderr, "%s: replay: %s\n", model.arm.simulatorProgram, n.c_str());
  workpieces_.clear();
  const std::size_t objects = std::min(scene.objects.size(), state.world.objects.size());
  // Ascending order here matches the order in which replayScene() numbered the workpiece bodies.
  for (std::size_t k = 0; k < objects; ++k)
    if (state.world.objects[k].workpiece) workpieces_.push_back(static_cast<int>(k));
  // An alarm already showing at the start is the baseline and makes no event of its own.
  alarmShown_ = shownAlarmText(state);
  // Set last, because a non-empty path is what makes active() true; after a failed open the
  // recorder stays idle.
  path_ = path;
  return true;
}

int ReplayRecorder::eventIndex() const {
  // With 5 frames kept this gives 4; before the first frame it gives 0, the index that frame will
  // get.
  return run_.frameNumbers.empty() ? 0 : static_cast<int>(run_.frameNumbers.size()) - 1;
}

void ReplayRecorder::addEvent(const char* kind, std::string text) {
  run_.events.push_back({eventIndex(), kind, std::move(text)});
}

void ReplayRecorder::noteAlarm(const ControllerState& s) {
  std::string text = shownAlarmText(s);
  // The state is looked at after frames and after commands alike, so an unchanged alarm is met
  // many times and must be reported once.
  if (text == alarmShown_) return;
  alarmShown_ = text;
  if (text.empty())
    addEvent("cleared", "alarms cleared");
  else
    addEvent("alarm", std::move(text));
}

void ReplayRecorder::followQueue(long runningId) {
  // Relies on motion ids that grow: an id already seen, or 0 for none, takes nothing from the
  // queue. If no text is waiting for a new motion, it is labelled plain "motion".
  if (runningId > seenMotion_) {
    seenMotion_ = runningId;
    if (queuedTexts_.empty()) {
      seenText_ = "motion";
    } else {
      seenText_ = std::move(queuedTexts_.front());
      queuedTexts_.pop_front();
    }
  }
}

void ReplayRecorder::trimQueue(int queued) {
  // The engine drops its whole queue at once (stop, servo off, a refused start).
  while (static_cast<int>(queuedTexts_.size()) > queued) queuedTexts_.pop_front();
}

void ReplayRecorder::frameDrawn(long number, bool motion, const Engine& engine) {
  if (!active() || (kept_ && !motion)) return;
  kept_ = true;
  const ControllerState& s = engine.state();
  const ArmModel& model = engine.model();
  const Motion& running = engine.running();
  if (motion) {
    // The text must be taken before the trim. Say two texts wait and the first motion has just
    // started, so the engine reports one queued: trimming first would discard the started motion's
    // text and give it the next one's.
    followQueue(running.id);
    trimQueue(engine.queued());
  }

  // All per-frame lists grow in step: for each frame number there are jointCount joints, 6 hand
  // values and placementCount poses. A reader finds a frame by multiplying, so no branch below may
  // skip an entry.
  const int index = static_cast<int>(run_.frameNumbers.size());
  run_.frameNumbers.push_back(static_cast<std::int32_t>(number));
  for (int i = 0; i < run_.jointCount; ++i)
    run_.joints.push_back(static_cast<float>(engine.toOutside(i, s.jointAngle[i])));
  const Vec3f h = engine.handRobot();
  std::array<double, 3> abc = s.orientation.angles;
  // A model may supply its own conversion to hand angles; without one the controller's orientation
  // angles are used. Both are in radians here and stored in degrees.
  if (model.handOrientation) model.handOrientation(s.fk, s.orientation.angles, abc);
  run_.hand.insert(run_.hand.end(), {h.x, h.y, h.z, static_cast<float>(radToDeg(abc[0])),
                                     static_cast<float>(radToDeg(abc[1])), static_cast<float>(radToDeg(abc[2]))});
  // Links the state does not place get an identity pose, which keeps the number of poses per frame
  // constant.
  for (int i = 0; i < run_.linkCount; ++i)
    replay::appendPose(run_.placements, i < s.fk.placementCount ? s.fk.placements[i] : identityTransform());
  for (int k : workpieces_) {
    const std::size_t at = static_cast<std::size_t>(k);
    replay::appendPose(run_.placements,
                       at < s.world.objects.size() ? mirrorY(s.world.objects[at].pose) : identityTransform());
  }

  if (motion) {
    // A new id opens a span of one frame, and later frames with that id only move its end: a
    // motion drawn at indices 4, 5 and 6 starts as 4 to 4 and ends as 4 to 6.
    if (running.id != framesMotion_ || run_.motions.empty()) {
      framesMotion_ = running.id;
      run_.motions.push_back({index, index, running.id == seenMotion_ ? seenText_ : std::string("motion")});
    }
    run_.motions.back().last = index;
  }
  noteAlarm(s);
}

void ReplayRecorder::commandHandled(const CommandValues& v, Outcome o, long runningBefore, const Engine& engine) {
  if (!active()) return;
  followQueue(runningBefore);  // what started from the queue before this command came
  const int c = static_cast<int>(v[0]);
  // A motion command that was accepted either started at once or joined the queue, and the
  // engine's state tells which. If motion 4 still runs after the command, the id has not changed,
  // so the text is queued when the engine holds more motions than there are texts; once motion 5
  // runs, followQueue() hands it that text.
  if (o == Outcome::done && v[0] == c && motionClass(c) != MotionClass::none) {
    const Motion& running = engine.running();
    // The id must also be newer than any seen, so that a motion which already has its text does
    // not get this command's.
    if (running.active() && running.id != runningBefore && running.id > seenMotion_) {
      seenMotion_ = running.id;
      seenText_ = commandText(v, run_.jointCount);
    } else if (engine.queued() > static_cast<int>(queuedTexts_.size())) {
      queuedTexts_.push_back(commandText(v, run_.jointCount));
    }
  } else if (o != Outcome::done && o != Outcome::ignored) {
    addEvent("refusal", refusalText(v, o, engine.state(), run_.jointCount));
  }
  // Runs for every outcome, since a command that is no motion, such as a stop, can empty the
  // engine's queue too.
  trimQueue(engine.queued());
  noteAlarm(engine.state());
}

void ReplayRecorder::queuedRefused(const CommandValues& v, Outcome o, const Engine& engine) {
  if (!active()) return;
  addEvent("refusal", "queued " + refusalText(v, o, engine.state(), run_.jointCount));
  queuedTexts_.clear();  // the refused one and those dropped behind it
  noteAlarm(engine.state());
}

bool ReplayRecorder::write(std::string& error) const {
  // Without a file there is nothing to write, and that counts as success.
  if (!active()) return true;
  return replay::writePage(run_, path_, &error);
}

}  // namespace corvena
