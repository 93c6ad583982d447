#include "shell/Recorder.h"

#include <cerrno>
#include <cstring>

namespace corvena {

std::string recordHeader(const ArmModel& model) {
  std::string h = "frame,ms";
  for (int i = 0; i < model.arm.jointCount; ++i) h += ",joint" + std::to_string(i + 1);
  return h + ",x,y,z\n";
}

bool Recorder::open(const std::string& path, const ArmModel& model, std::string& error) {
  file_.reset(std::fopen(path.c_str(), "w"));
  if (!file_) {
    error = std::strerror(errno);
    return false;
  }
  std::fputs(recordHeader(model).c_str(), file_.get());
  std::fflush(file_.get());
  return true;
}

void Recorder::motionFrame(long number, double milliseconds, const Engine& engine) {
  if (!file_) return;
  std::FILE* f = file_.get();
  const ControllerState& s = engine.state();
  std::fprintf(f, "%ld,%.3f", number, milliseconds);
  for (int i = 0; i < engine.model().arm.jointCount; ++i) std::fprintf(f, ",%.4f", engine.toOutside(i, s.jointAngle[i]));
  const Vec3f p = engine.handRobot();
  std::fprintf(f, ",%.4f,%.4f,%.4f\n", p.x, p.y, p.z);
}

void Recorder::flush() {
  if (file_) std::fflush(file_.get());
}

}  // namespace corvena
