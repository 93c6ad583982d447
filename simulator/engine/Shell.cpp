#include "Shell.h"

#include "Engine.h"
#include "link/Channel.h"
#include "link/CommandMessage.h"
#include "link/StatusFile.h"
#include "view/HeadlessView.h"
#ifdef CORVENA_HAVE_WINDOW_VIEW
#include "view/WindowView.h"
#endif

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#ifndef CORVENA_SOURCE_MESH_DIR
#define CORVENA_SOURCE_MESH_DIR "simulator/models/meshes"
#endif

namespace corvena {

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

using Clock = std::chrono::steady_clock;
constexpr std::chrono::nanoseconds kPeriod{16666667};  // one display period at 60 Hz

// One frame per display period, on a deadline timer.
class Pacer {
 public:
  Pacer() : deadline_(Clock::now()) {}
  double remainingMs() const {
    return std::chrono::duration<double, std::milli>(deadline_ - Clock::now()).count();
  }
  void sleepUntilDeadline() const {
    while (!gStop && Clock::now() < deadline_) std::this_thread::sleep_until(deadline_);
  }
  // An unpaced frame leaves the cadence of the paced ones alone.
  void presented(bool paced) {
    if (!paced) return;
    const auto now = Clock::now();
    deadline_ += kPeriod;
    if (deadline_ < now) deadline_ = now;  // fell behind: no burst of catch-up frames
  }

 private:
  Clock::time_point deadline_;
};

}  // namespace

ParseResult parseShellOptions(const std::vector<std::string>& args, ShellOptions& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* name, std::string& out) {
      const std::string prefix = std::string(name) + "=";
      if (a == name) {
        if (i + 1 >= args.size() || args[i + 1].empty()) {
          error = std::string("option ") + name + " needs a file name";
          return false;
        }
        out = args[++i];
        return true;
      }
      out = a.substr(prefix.size());
      if (out.empty()) {
        error = std::string("option ") + name + " needs a file name";
        return false;
      }
      return true;
    };
    if (a == "--help" || a == "-h") return ParseResult::help;
    if (a == "--headless")
      o.headless = true;
    else if (a == "--offscreen")
      o.offscreen = true;
    else if (a == "--unpaced")
      o.unpaced = true;
    else if (a == "--record" || a.rfind("--record=", 0) == 0) {
      if (!value("--record", o.recordFile)) return ParseResult::error;
    } else if (a == "--snapshot" || a.rfind("--snapshot=", 0) == 0) {
      if (!value("--snapshot", o.snapshotFile)) return ParseResult::error;
    } else {
      error = "unknown option '" + a + "'";
      return ParseResult::error;
    }
  }
  if (o.headless && o.offscreen) {
    error = "--headless and --offscreen exclude each other";
    return ParseResult::error;
  }
  if (o.headless && !o.snapshotFile.empty()) {
    error = "--snapshot needs a rendered picture: use --offscreen instead of --headless";
    return ParseResult::error;
  }
  return ParseResult::run;
}

std::string shellUsage(const ArmModel& m) {
  std::string u;
  u += std::string("Usage: ") + m.programName + " [OPTION]...\n";
  u += "Simulates the arm \"" + m.scene.title + "\" and runs the commands sent to the channel \"" + m.className +
       "\".\n"
       "The status file is written to ../../Info.dat (relative to the working directory).\n"
       "Meshes come from ./Model, else $CORVENA_DATA_DIR/" +
       m.programName +
       "/Model, else the source tree.\n"
       "Arrow keys turn the camera; Escape (or closing the window) ends the program.\n"
       "\n"
       "Options:\n"
       "  --headless         no window and no GL; frames still run at their pace\n"
       "  --offscreen        render the full picture without a display\n"
       "  --unpaced          run motion steps as fast as possible (idle frames keep their pace)\n"
       "  --record FILE      write one CSV line per frame drawn by a motion (idle frames\n"
       "                     are not written): frame number (counting every frame drawn),\n"
       "                     ms since start, the joint values (degrees or mm, as in\n"
       "                     commands), hand tip x, y, z (mm, robot frame); flushed before\n"
       "                     the command is answered\n"
       "  --snapshot FILE    save the first frame as PNG to FILE; when FILE contains %d, the\n"
       "                     first frame goes to FILE with %d replaced by \"first\", and after\n"
       "                     every command the picture shown when it is answered (the last\n"
       "                     frame it drew) goes to FILE with %d replaced by 0, 1, 2, ...\n"
       "  --help             show this text\n"
       "\n"
       "Exit status: 0 normal end, 1 start-up failure (the channel is taken, a file cannot be\n"
       "opened), 2 bad options, 255 no display could be opened.\n";
  return u;
}

std::string snapshotName(const std::string& pattern, int index) {
  const std::size_t at = pattern.find("%d");
  if (at == std::string::npos) return index < 0 ? pattern : std::string();
  std::string name = pattern;
  name.replace(at, 2, index < 0 ? std::string("first") : std::to_string(index));
  return name;
}

std::string resolveModelDirectory(const std::string& programName) {
  if (isDirectory("Model")) return "Model";
  if (const char* data = std::getenv("CORVENA_DATA_DIR"); data && *data) {
    const std::string dir = std::string(data) + "/" + programName + "/Model";
    if (isDirectory(dir)) return dir;
  }
  return std::string(CORVENA_SOURCE_MESH_DIR) + "/" + programName + "/Model";
}

int runSimulator(const ArmModel& model, int argc, char** argv) {
  const char* prog = model.programName;
  ShellOptions opt;
  std::string error;
  switch (parseShellOptions(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
    case ParseResult::help:
      std::fputs(shellUsage(model).c_str(), stdout);
      return 0;
    case ParseResult::error:
      std::fprintf(stderr, "%s: %s (see --help)\n", prog, error.c_str());
      return 2;
    case ParseResult::run:
      break;
  }

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  // Controller state, forward kinematics, start joint angles, orientation.
  Engine engine(model);

  SceneConstants scene = model.scene;
  const std::string modelDir = resolveModelDirectory(prog);
  for (MeshSlot& mesh : scene.meshes) {
    const std::string prefix = "Model/";
    const std::string name = mesh.file.rfind(prefix, 0) == 0 ? mesh.file.substr(prefix.size()) : mesh.file;
    mesh.file = modelDir + "/" + name;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> record(nullptr, std::fclose);
  if (!opt.recordFile.empty()) {
    record.reset(std::fopen(opt.recordFile.c_str(), "w"));
    if (!record) {
      std::fprintf(stderr, "%s: cannot open the record file %s: %s\n", prog, opt.recordFile.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }

  ChannelServer server;
  if (!server.listen(model.className, &error)) {
    std::fprintf(stderr, "%s: cannot serve the channel %s: %s\n", prog, model.className, error.c_str());
    return 1;
  }

  std::unique_ptr<View> view;
  if (opt.headless) {
    view = std::make_unique<HeadlessView>();
  } else {
#ifdef CORVENA_HAVE_WINDOW_VIEW
    WindowViewOptions wo;
    wo.offscreen = opt.offscreen;
    view = createWindowView(wo);
#endif
    if (!view) {
      std::fprintf(stderr, "%s: this build has no window view; run with --headless\n", prog);
      return 255;
    }
  }
  if (!view->open(scene, &error)) {
    std::fprintf(stderr, "%s: cannot open the display: %s\n", prog, error.empty() ? "unknown reason" : error.c_str());
    return 255;
  }

  const auto started = Clock::now();
  Pacer pacer;
  bool firstSaved = false;
  auto save = [&](const std::string& name) {
    if (!name.empty() && !view->saveSnapshot(name))
      std::fprintf(stderr, "%s: cannot save the snapshot %s\n", prog, name.c_str());
  };

  engine.setFrameCallback([&](const FrameContent& frame, bool motion) {
    const long number = engine.framesDrawn() - 1;
    const bool paced = !(motion && opt.unpaced) && !gStop;
    if (paced) pacer.sleepUntilDeadline();
    view->present(frame);
    pacer.presented(paced);
    if (!firstSaved) {
      firstSaved = true;
      if (!opt.snapshotFile.empty()) save(snapshotName(opt.snapshotFile, -1));
    }
    if (motion && record) {
      const ControllerState& s = engine.state();
      std::FILE* f = record.get();
      std::fprintf(f, "%ld,%.3f", number,
                   std::chrono::duration<double, std::milli>(Clock::now() - started).count());
      for (int i = 0; i < model.jointCount; ++i) std::fprintf(f, ",%.4f", engine.toOutside(i, s.jointAngle[i]));
      const Vec3f p = engine.handRobot();
      std::fprintf(f, ",%.4f,%.4f,%.4f\n", p.x, p.y, p.z);
    }
  });
  engine.setStatusCallback([&](StatusRecord& r, int count) {
    if (!writeStatusFile(kStatusFilePath, r, count))
      std::fprintf(stderr, "%s: cannot write the status file %s\n", prog, kStatusFilePath);
  });

  int commandIndex = 0;
  const bool numbered = opt.snapshotFile.find("%d") != std::string::npos;
  const ChannelServer::Handler handler = [&](const char* text) -> std::int32_t {
    CommandValues values{};
    if (!parseCommand(text, std::strlen(text) + 1, values)) return 0;  // over-long: ignored
    engine.handleCommand(values);
    if (record) std::fflush(record.get());
    if (numbered) save(snapshotName(opt.snapshotFile, commandIndex++));
    return 0;
  };

  KeyState keys{};
  auto keyRead = [&] {
    view->readKeys(keys);
    engine.setKeys(keys);
    server.handlePending(handler);
    return keys[key::escape] != 0;
  };

  // The first pass reads only the keys, so that every command finds a frame shown.
  view->readKeys(keys);
  engine.setKeys(keys);
  for (bool first = true;; first = false) {
    if ((!first && keyRead()) || keys[key::escape] || gStop) break;
    bool leave = false;
    // Until the frame's deadline, serve every message as soon as it arrives.
    while (!gStop) {
      const double remaining = pacer.remainingMs();
      if (remaining <= 0) break;
      if (remaining < 1.0) {
        pacer.sleepUntilDeadline();
        break;
      }
      if (server.wait(static_cast<int>(remaining)) && keyRead()) {
        leave = true;
        break;
      }
    }
    if (leave || gStop) break;
    engine.drawFrame(false);
  }

  view->close();
  server.close();
  return 0;
}

}  // namespace corvena
