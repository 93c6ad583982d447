/*
 * Runs a simulator program from its arguments to its exit code. Options are parsed first, then the
 * engine, scene and optional work cell are built, then the outputs, channel and view are opened,
 * and the frame loop runs on all of them. Start-up problems return early with a message and a code
 * of their own, whereas a failure while finishing an output only changes the final status, so the
 * remaining shutdown steps still run.
 */
#include "shell/Shell.h"

#include "engine/Engine.h"
#include "link/Channel.h"
#include "link/ChannelName.h"
#include "link/Live.h"
#include "shell/FrameLoop.h"
#include "shell/ProgramScene.h"
#include "shell/Recorder.h"
#include "shell/ReplayRecorder.h"
#include "shell/ShellOptions.h"
#include "shell/Snapshots.h"
#include "shell/StopSignal.h"
#include "shell/VideoRecorder.h"
#include "shell/CellGripper.h"
#include "shell/WorkCell.h"
#include "view/HeadlessView.h"
#ifdef CORVENA_HAVE_WINDOW_VIEW
#include "view/WindowView.h"
#endif

#include <cstdio>
#include <memory>

namespace corvena {

namespace {

// The view the options ask for; null when this build has none.
std::unique_ptr<View> createView(const ShellOptions& options) {
  // Headless is tested first and needs no window support, so it works in every build; the other
  // modes give null where the window view was not compiled in.
  if (options.headless) return std::make_unique<HeadlessView>();
#ifdef CORVENA_HAVE_WINDOW_VIEW
  WindowViewOptions wo;
  wo.offscreen = options.offscreen;
  return createWindowView(wo);
#else
  return nullptr;
#endif
}

}  // namespace

int runSimulator(const ArmModel& model, int argc, char** argv) {
  const char* prog = model.arm.simulatorProgram;
  ShellOptions opt;
  std::string error;
  switch (parseShellOptions(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
    case ParseResult::help:
      // Printed with fputs because the text contains "%d", which printf would take for a
      // conversion.
      std::fputs(shellUsage(model).c_str(), stdout);
      return exitcode::normal;
    case ParseResult::error:
      std::fprintf(stderr, "%s: %s (see --help)\n", prog, error.c_str());
      return exitcode::badOptions;
    case ParseResult::run:
      break;
  }

  installStopSignals();

  // Controller state, forward kinematics, start joint angles, orientation.
  Engine engine(model);
  SceneConstants scene = programScene(model, opt.name);

  // The work cell: every motion is checked against it before it starts.
  WorkCell cell;
  // The cell is set up before the recorders open: the CSV columns depend on the gripper and
  // workpieces in the engine's state, and the replay copies the objects from the finished scene.
  if (!opt.cellFile.empty()) {
    switch (loadWorkCell(opt.cellFile, scene, engine.state(), cell, error)) {
      case CellLoad::badCell:
        std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
        return exitcode::badOptions;
      case CellLoad::noMeshes:
        // A mistake in the cell file counts as a bad option, but missing meshes are a start-up
        // failure, as the file itself may be right.
        std::fprintf(stderr, "%s: cannot check the cell %s: %s\n", prog, opt.cellFile.c_str(), error.c_str());
        return exitcode::startupFailure;
      case CellLoad::ready:
        break;
    }
    fitGripper(engine, cell, prog);
    attachWorkCell(engine, cell);
    addCellObjects(cell.cell, scene);
    if (cell.cell.gripper && engine.state().gripper) addFingerObjects(*cell.cell.gripper, scene);
  }

  Recorder recorder;
  if (!opt.recordFile.empty() && !recorder.open(opt.recordFile, engine, error)) {
    std::fprintf(stderr, "%s: cannot open the record file %s: %s\n", prog, opt.recordFile.c_str(), error.c_str());
    return exitcode::startupFailure;
  }

  ReplayRecorder replay;
  if (!opt.replayFile.empty() && !replay.open(opt.replayFile, model, scene, engine.state(), error)) {
    std::fprintf(stderr, "%s: cannot write the replay file %s: %s\n", prog, opt.replayFile.c_str(), error.c_str());
    return exitcode::startupFailure;
  }

  const std::string channel = channelName(model.arm.channelName, opt.name);
  ChannelServer server;
  // The channel is claimed before the view opens, so a second simulator on the same channel ends
  // without showing a window.
  if (!server.listen(channel, &error)) {
    std::fprintf(stderr, "%s: cannot serve the channel %s: %s\n", prog, channel.c_str(), error.c_str());
    return exitcode::startupFailure;
  }
  server.setLiveVersion(kLiveProtocolVersion);

  const std::unique_ptr<View> view = createView(opt);
  if (!view) {
    std::fprintf(stderr, "%s: this build has no window view; run with --headless\n", prog);
    return exitcode::noDisplay;
  }
  if (!view->open(scene, &error)) {
    std::fprintf(stderr, "%s: cannot open the display: %s\n", prog, error.empty() ? "unknown reason" : error.c_str());
    return exitcode::noDisplay;
  }

  // Opened after the view, so a program that finds no display does not begin a video file.
  VideoRecorder video;
  if (!opt.videoFile.empty() && !video.open(opt.videoFile, error)) {
    std::fprintf(stderr, "%s: cannot write the video %s: %s\n", prog, opt.videoFile.c_str(), error.c_str());
    return exitcode::startupFailure;
  }

  Snapshots snapshots(opt.snapshotFile, prog);
  FrameLoop loop(engine, *view, server, recorder, snapshots, opt, prog);
  loop.setTitle(scene.title);
  // The loop is handed pointers to objects on this stack frame, and only when they have a file;
  // they are declared before the last use of the loop and outlive it.
  if (replay.active()) loop.setReplay(&replay);
  if (video.active()) loop.setVideo(&video);
  loop.run();
  loop.finish();

  int status = exitcode::normal;
  // The video has to be closed before its result is known, because close() reports whether it is
  // complete.
  if (video.active()) {
    if (video.close(error)) {
      // The length follows from 60 frames per second: 150 frames are 2.500 s.
      std::fprintf(stderr, "%s: wrote %ld frames (%.3f s) to %s\n", prog, video.frames(), video.frames() / 60.0,
                   opt.videoFile.c_str());
    } else {
      std::fprintf(stderr, "%s: the video %s is incomplete: %s\n", prog, opt.videoFile.c_str(), error.c_str());
      status = exitcode::startupFailure;
    }
  }
  view->close();
  server.close();
  // Written last, after the loop has finished adding frames and events; a failure here or in the
  // video is enough to make the status non-zero.
  if (replay.active()) {
    if (replay.write(error)) {
      std::fprintf(stderr, "%s: wrote the replay of %zu frames to %s\n", prog, replay.run().frameNumbers.size(),
                   opt.replayFile.c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
      status = exitcode::startupFailure;
    }
  }
  return status;
}

}  // namespace corvena
