/*
 * Runs one arm model as a command-line program, from option parsing through the frame loop to the
 * exit status. runSimulator sets up the engine, record file, channel and view in that order, and
 * gives the engine callbacks that present and record frames and write the status file. The loop
 * serves messages until the frame deadline, then steps the motion or draws an idle frame. A
 * described client whose command starts a motion gets its answer when that motion has ended, while
 * a live client is answered at once. Escape or a signal ends the loop.
 */
#include "Shell.h"

#include "Engine.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "link/Live.h"
#include "link/StatusFile.h"
#include "view/HeadlessView.h"
#ifdef CORVENA_HAVE_WINDOW_VIEW
#include "view/WindowView.h"
#endif

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <algorithm>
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

// The handler only sets this flag, which the loops poll; volatile sig_atomic_t is a type that a
// signal handler may store to.
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

bool isDirectory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

using Clock = std::chrono::steady_clock;
constexpr std::chrono::nanoseconds kPeriod{16666667};  // one display period at 60 Hz

// One frame per display period, on a deadline timer.
class Pacer {
 public:
  // The first deadline is the moment of construction, so the first frame does not wait.
  Pacer() : deadline_(Clock::now()) {}
  // Zero or negative once the deadline has passed, which the main loop takes as the time to draw.
  std::chrono::nanoseconds remaining() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline_ - Clock::now());
  }
  void sleepUntilDeadline() const {
    while (!gStop && Clock::now() < deadline_) std::this_thread::sleep_until(deadline_);
  }
  // An unpaced frame leaves the cadence of the paced ones alone.
  void presented(bool paced) {
    if (!paced) return;
    const auto now = Clock::now();
    // Counts from the old deadline and not from now, so small delays do not add up. With a
    // deadline at 100 ms, a frame shown at 103 ms leaves the next one due at 116.7 ms; one shown
    // at 130 ms moves the deadline to 130 ms.
    deadline_ += kPeriod;
    if (deadline_ < now) deadline_ = now;  // fell behind: no burst of catch-up frames
  }

 private:
  Clock::time_point deadline_;
};

}  // namespace

// Reads the arguments from left to right and stops at the first error or at a help option, so help
// wins over mistakes that follow it. A repeated option keeps its last value. Conflicts between
// options are tested after the loop, since they may come in either order.
ParseResult parseShellOptions(const std::vector<std::string>& args, ShellOptions& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the file name from either form, "--record FILE" or "--record=FILE". The first form
    // advances the loop's i, captured by reference, so that the file name is not read as an option
    // next. An empty name is an error in both.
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
    else if (a == "--trace")
      o.trace = true;
    else if (a == "--name" || a.rfind("--name=", 0) == 0) {
      if (a == "--name") {
        if (i + 1 >= args.size()) {
          error = "option --name needs a name";
          return ParseResult::error;
        }
        o.name = args[++i];
      } else {
        // 7 is the length of "--name="; an empty rest goes on to the name check below.
        o.name = a.substr(7);
      }
      if (!validSimulatorName(o.name)) {
        error = "bad simulator name '" + o.name + "': use 1 to 64 letters, digits, '_' or '-'";
        return ParseResult::error;
      }
    }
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

// The columns must keep the order in which the frame callback in runSimulator writes them; two
// joints give frame,ms,joint1,joint2,x,y,z.
std::string recordHeader(const ArmModel& model) {
  std::string h = "frame,ms";
  for (int i = 0; i < model.jointCount; ++i) h += ",joint" + std::to_string(i + 1);
  return h + ",x,y,z\n";
}

// The text contains %d as plain characters, so it has to be printed with fputs and not passed as a
// printf format.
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
       "A client may turn its connection live with a handshake (code 900): motions then run\n"
       "between frames, queue up (8 at most), pause, resume and stop, and every answer\n"
       "carries the outcome; other connections behave as before.\n"
       "\n"
       "Options:\n"
       "  --headless         no window and no GL; frames still run at their pace\n"
       "  --offscreen        render the full picture without a display\n"
       "  --unpaced          run motion steps as fast as possible (idle frames keep their pace)\n"
       "  --name NAME        serve the channel \"" + std::string(m.className) + ".NAME\" instead, so that several\n"
       "                     simulators of this arm run side by side (NAME: letters, digits,\n"
       "                     '_' and '-'); the window title shows it\n"
       "  --trace            one line on stderr per command received: connection, code,\n"
       "                     values (physical, as sent divided by 100) and its outcome\n"
       "  --record FILE      write a header line with the column names, then one CSV line\n"
       "                     per frame drawn by a motion (idle frames are not written):\n"
       "                     frame number (counting every frame drawn),\n"
       "                     ms since start, the joint values (degrees or mm, as in\n"
       "                     commands), hand tip x, y, z (mm, robot frame); flushed before\n"
       "                     the command is answered\n"
       "  --snapshot FILE    save the first frame as PNG to FILE; when FILE contains %d, the\n"
       "                     first frame goes to FILE with %d replaced by \"first\", and for\n"
       "                     every command the picture of the state after it (a motion's\n"
       "                     last frame) goes to FILE with %d replaced by 0, 1, 2, ...\n"
       "  --help             show this text\n"
       "\n"
       "Exit status: 0 normal end, 1 start-up failure (the channel is taken, a file cannot be\n"
       "opened), 2 bad options, 255 no display could be opened.\n";
  return u;
}

// A negative index stands for the first frame. "pic%d.png" gives "picfirst.png" for -1 and
// "pic3.png" for 3. Without %d, only the first frame has a name; the empty string for the others
// makes the save lambda in runSimulator do nothing.
std::string snapshotName(const std::string& pattern, int index) {
  const std::size_t at = pattern.find("%d");
  if (at == std::string::npos) return index < 0 ? pattern : std::string();
  std::string name = pattern;
  name.replace(at, 2, index < 0 ? std::string("first") : std::to_string(index));
  return name;
}

// The working directory wins over the environment variable, and an empty variable counts as unset.
// The last candidate is returned without a test, so the result may name a directory that does not
// exist.
std::string resolveModelDirectory(const std::string& programName) {
  if (isDirectory("Model")) return "Model";
  if (const char* data = std::getenv("CORVENA_DATA_DIR"); data && *data) {
    const std::string dir = std::string(data) + "/" + programName + "/Model";
    if (isDirectory(dir)) return dir;
  }
  return std::string(CORVENA_SOURCE_MESH_DIR) + "/" + programName + "/Model";
}

namespace {

// The codes whose live answer carries a status when they are accepted.
bool isQuery(int code) {
  return code == code::getActiveAlarm || code == code::getFeedbackPosJoint || code == code::getState ||
         code == code::getFeedbackPosCartesian;
}

const char* outcomeText(Outcome o) {
  switch (o) {
    case Outcome::done: return "accepted";
    case Outcome::servoOff: return "refused: servo off";
    case Outcome::jointLimit: return "refused: joint target outside the soft limits or unreachable";
    case Outcome::cartesianLimit: return "refused: Cartesian target outside the soft limits";
    case Outcome::queueFull: return "refused: motion queue full";
    case Outcome::notOffered: return "refused: not offered by this model";
    case Outcome::ignored: return "ignored";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new outcome has no text.
  return "?";
}

// One trace line: who sent what, and what came of it.
void traceCommand(const char* prog, const ChannelServer::Message& m, bool parsed, const CommandValues& v,
                  Outcome o, const Engine& engine, bool queued) {
  std::string line = std::string(prog) + ": connection " + std::to_string(m.connection) +
                     (m.live ? " (live): " : " (described): ");
  if (!parsed) {
    line += "unreadable message: ignored\n";
  } else {
    // snprintf cuts a longer number off at the end of the buffer. The code in v[0] is printed
    // unscaled, while the other values are divided by kWireScale to show physical units.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.0f", v[0]);
    line += buf;
    for (int k = 1; k < kCommandValueCount; ++k) {
      std::snprintf(buf, sizeof buf, " %.15g", v[k] / kWireScale);
      line += buf;
    }
    line += std::string(" -> ") + outcomeText(o);
    if (queued) line += " (queued, " + std::to_string(engine.queued()) + " waiting)";
    line += "\n";
  }
  std::fputs(line.c_str(), stderr);
}

}  // namespace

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

  // The flags stay zero, so SA_RESTART is not set and a blocking system call can return early on a
  // signal, after which gStop is seen.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // With SIGPIPE ignored, a write to a client that has gone fails with an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Controller state, forward kinematics, start joint angles, orientation.
  Engine engine(model);

  // A copy, because the title and the mesh paths are changed here while the model is const.
  SceneConstants scene = model.scene;
  if (!opt.name.empty()) scene.title += " [" + opt.name + "]";
  const std::string modelDir = resolveModelDirectory(prog);
  for (MeshSlot& mesh : scene.meshes) {
    // The leading "Model/" gives way to the resolved directory: with modelDir "/data/arm/Model",
    // "Model/base.stl" becomes "/data/arm/Model/base.stl".
    const std::string prefix = "Model/";
    const std::string name = mesh.file.rfind(prefix, 0) == 0 ? mesh.file.substr(prefix.size()) : mesh.file;
    mesh.file = modelDir + "/" + name;
  }

  // fclose as the deleter closes the file on every return path below; it is not called while the
  // pointer is null.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> record(nullptr, std::fclose);
  if (!opt.recordFile.empty()) {
    record.reset(std::fopen(opt.recordFile.c_str(), "w"));
    if (!record) {
      std::fprintf(stderr, "%s: cannot open the record file %s: %s\n", prog, opt.recordFile.c_str(),
                   std::strerror(errno));
      return 1;
    }
    std::fputs(recordHeader(model).c_str(), record.get());
    std::fflush(record.get());
  }

  const std::string channel = channelName(model.className, opt.name);
  ChannelServer server;
  // Listening comes before the view is created, so a channel that cannot be served ends the
  // program before a window opens.
  if (!server.listen(channel, &error)) {
    std::fprintf(stderr, "%s: cannot serve the channel %s: %s\n", prog, channel.c_str(), error.c_str());
    return 1;
  }
  server.setLiveVersion(kLiveProtocolVersion);

  // Stays null when a window or offscreen picture is asked for in a build without the window view,
  // which the test below turns into exit status 255.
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
  engine.setReadouts(view->showsReadouts());

  const auto started = Clock::now();
  Pacer pacer;
  bool firstSaved = false;
  bool ending = false;  // Escape or a signal: the motion still owed an answer runs out unpaced
  timespec drawnAt{};   // wall-clock time of the frame drawn last
  auto save = [&](const std::string& name) {
    if (!name.empty() && !view->saveSnapshot(name))
      std::fprintf(stderr, "%s: cannot save the snapshot %s\n", prog, name.c_str());
  };

  engine.setFrameCallback([&](const FrameContent& frame, bool motion) {
    const long number = engine.framesDrawn() - 1;
    // Only motion frames lose their pace under --unpaced. Once the program is ending, no frame
    // waits, so a motion still owed an answer finishes quickly.
    const bool paced = !(motion && opt.unpaced) && !gStop && !ending;
    if (paced) pacer.sleepUntilDeadline();
    view->present(frame);
    ::clock_gettime(CLOCK_REALTIME, &drawnAt);
    pacer.presented(paced);
    // Whichever frame comes first is saved, idle or not, after it has been presented.
    if (!firstSaved) {
      firstSaved = true;
      if (!opt.snapshotFile.empty()) save(snapshotName(opt.snapshotFile, -1));
    }
    // One line per motion frame, with the joint values turned back into command units.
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

  if (opt.trace)
    engine.setQueuedRefusalCallback([&](const CommandValues& v, Outcome o, int dropped) {
      std::fprintf(stderr, "%s: queued motion %.0f at its start -> %s; %d queued after it dropped\n", prog, v[0],
                   outcomeText(o), dropped);
    });

  int commandIndex = 0;
  const bool numbered = opt.snapshotFile.find("%d") != std::string::npos;
  // The picture of the state after a command that drew no frame of its own.
  auto saveCurrent = [&](int index) {
    // Presenting straight to the view goes round the frame callback, so this picture is neither
    // paced nor recorded there.
    engine.refreshFrame();
    view->present(engine.frame());
    save(snapshotName(opt.snapshotFile, index));
  };

  // A described motion is answered after its last frame.
  struct Owed {
    // -1 means that no client is waiting.
    int connection = -1;
    long motion = 0;
    int snapshot = -1;
  } owed;
  auto answerOwed = [&] {
    if (owed.connection < 0) return;
    // The id matters as well as the active flag: a queued motion may already be running after the
    // one that is owed, and must not delay the answer.
    if (engine.running().active() && engine.running().id == owed.motion) return;
    // Flushing and saving come before the answer, so a client that reads the files on receiving it
    // finds the whole motion in them.
    if (record) std::fflush(record.get());
    if (numbered) save(snapshotName(opt.snapshotFile, owed.snapshot));
    server.answer(owed.connection, 0);
    owed = Owed{};
  };

  const ChannelServer::MessageHandler handler = [&](const ChannelServer::Message& m) {
    ChannelServer::Reply reply;
    CommandValues values{};
    // The length includes the terminating zero.
    const bool parsed = parseCommand(m.text, std::strlen(m.text) + 1, values);
    // The id and the queue length from before the command show afterwards whether it started a
    // motion or only queued one. A query during a motion changes neither.
    const long before = engine.running().id;
    const int queuedBefore = engine.queued();
    const Outcome o = parsed ? engine.command(values, m.live ? Origin::live : Origin::described) : Outcome::ignored;
    if (opt.trace) traceCommand(prog, m, parsed, values, o, engine, engine.queued() > queuedBefore);
    if (record) std::fflush(record.get());
    // Every message takes a number when pictures are numbered, even an unreadable or refused one,
    // so the numbers follow the order in which messages are handled. A deferred motion keeps its
    // number in owed.
    const int index = numbered ? commandIndex++ : -1;
    if (!m.live && engine.running().active() && engine.running().id != before) {
      owed = Owed{m.connection, engine.running().id, index};
      // owed has room for one client, so other described connections have to wait; a second
      // deferred motion would overwrite the first and its client would get no answer.
      server.holdDescribed(true);
      reply.deferred = true;
      return reply;
    }
    if (numbered) saveCurrent(index);
    // A live motion accepted now holds the described connections served later in this pass.
    server.holdDescribed(engine.busy());
    if (m.live) {
      LiveAnswer a;
      a.outcome = o;
      if (parsed && o == Outcome::done && isQuery(static_cast<int>(values[0]))) {
        a.hasStatus = true;
        a.status = engine.liveStatus();
        // The time stamp is that of the last frame drawn through the frame callback, not the time
        // of the answer.
        a.status.seconds = drawnAt.tv_sec;
        a.status.nanoseconds = drawnAt.tv_nsec;
      }
      reply.payload = formatLiveAnswer(a);
    }
    return reply;
  };

  KeyState keys{};
  // Keys go first so that the engine has them before any command runs. answerOwed follows the
  // messages because one of them may have ended the owed motion, and the hold is then set from
  // what the engine is doing now. Returns true when Escape is down.
  auto serve = [&] {
    view->readKeys(keys);
    engine.setKeys(keys);
    server.handlePending(handler);
    answerOwed();
    server.holdDescribed(engine.busy());
    return keys[key::escape] != 0;
  };

  // Unpaced motion steps look at the channel and the keys this often.
  constexpr auto kUnpacedServeInterval = std::chrono::microseconds(50);
  auto lastServed = Clock::now();
  bool quit = false;
  // The first pass reads only the keys, so that every command finds a frame shown.
  view->readKeys(keys);
  engine.setKeys(keys);
  for (bool first = true;; first = false) {
    const bool unpacedStep = opt.unpaced && engine.stepping();
    // Paced passes and idle ones serve every time. During unpaced motion the interval limits the
    // polling, so that it does not slow down each step.
    if (!first && (!unpacedStep || Clock::now() - lastServed >= kUnpacedServeInterval)) {
      quit = serve();
      lastServed = Clock::now();
    }
    if (quit || keys[key::escape] || gStop) break;
    // Until the frame's deadline, serve every message as soon as it arrives.
    while (!gStop && !(opt.unpaced && engine.stepping())) {
      const auto remaining = pacer.remaining();
      if (remaining <= std::chrono::nanoseconds::zero()) break;
      // serve runs only when the wait reports something; a timeout leads back to the deadline test
      // above. If a command starts a motion under --unpaced, the loop condition ends the waiting
      // at once.
      if (server.wait(remaining) && (quit = serve())) break;
    }
    if (quit || gStop) break;
    if (engine.stepping()) {
      engine.step();
      // Answering straight after the step spares the client a further frame of waiting once its
      // motion has finished.
      answerOwed();
      server.holdDescribed(engine.busy());
    } else {
      engine.drawFrame(false);
    }
  }

  // A described motion still running ends unpaced and is answered; live ones stop where they are.
  ending = true;
  if (owed.connection >= 0) {
    // A motion can be owed and yet not advance, for instance while paused. It is stopped here, as
    // the loop below would not run for it and its client would be left without an answer.
    if (!engine.stepping()) engine.stopMotion();
    while (engine.stepping() && engine.running().id == owed.motion) engine.step();
    answerOwed();
  }

  view->close();
  server.close();
  return 0;
}

}  // namespace corvena
