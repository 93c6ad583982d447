/*
 * Writes motion frames as CSV, with the header built by one function and the rows by another. Both
 * walk the same joints, gripper test and workpieces in the same order, so a column changed in one
 * must be changed in the other. Rows are dropped silently until open() has succeeded.
 */
#include "shell/Recorder.h"

#include "engine/Fingers.h"

#include <cerrno>
#include <cstring>

namespace corvena {

std::string recordHeader(const ArmModel& model, const ControllerState& state) {
  std::string h = "frame,ms";
  for (int i = 0; i < model.arm.jointCount; ++i) h += ",joint" + std::to_string(i + 1);
  h += ",x,y,z";
  if (state.gripper && takesGripper(model)) h += ",gripper";
  for (const world::ObjectState& o : state.world.objects)
    if (o.workpiece) h += "," + o.name + "_x," + o.name + "_y," + o.name + "_z";
  return h + "\n";
}

bool Recorder::open(const std::string& path, const Engine& engine, std::string& error) {
  file_.reset(std::fopen(path.c_str(), "w"));
  if (!file_) {
    error = std::strerror(errno);
    return false;
  }
  std::fputs(recordHeader(engine.model(), engine.state()).c_str(), file_.get());
  // Flushed at once so that the header can be read before the first motion.
  std::fflush(file_.get());
  return true;
}

void Recorder::motionFrame(long number, double milliseconds, const Engine& engine) {
  if (!file_) return;
  std::FILE* f = file_.get();
  const ControllerState& s = engine.state();
  std::fprintf(f, "%ld,%.3f", number, milliseconds);
  for (int i = 0; i < engine.model().arm.jointCount; ++i)
    std::fprintf(f, ",%.4f", engine.toOutside(i, s.jointAngle[i]));
  const Vec3f p = engine.handRobot();
  std::fprintf(f, ",%.4f,%.4f,%.4f", p.x, p.y, p.z);
  if (s.gripper && takesGripper(engine.model())) std::fprintf(f, ",%.4f", s.gripper->opening);
  // Elements 3, 7 and 11 fill the columns the header calls x, y and z.
  for (const world::ObjectState& o : s.world.objects)
    if (o.workpiece) std::fprintf(f, ",%.4f,%.4f,%.4f", o.pose[3], o.pose[7], o.pose[11]);
  std::fputc('\n', f);
}

void Recorder::flush() {
  if (file_) std::fflush(file_.get());
}

}  // namespace corvena
