/*
 * Reads the command line into a ShellOptions and produces the matching help text. Arguments are
 * taken from left to right, with small helpers accepting a value either as the next argument or
 * after an equals sign, and parsing stops at the first mistake. Rules that involve two options are
 * checked after the loop, so their order on the command line does not matter. The help text is
 * maintained by hand, apart from the model's names, and has to follow the parser.
 */
#include "shell/ShellOptions.h"

#include "link/ChannelName.h"
#include "shell/VideoWriter.h"

namespace corvena {

namespace {

// The value of "--opt VALUE" or "--opt=VALUE" at args[i]; i moves past a separate value.
bool optionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& option, std::string& out) {
  // The caller must have matched the argument with isOption() first, as the other branch takes for
  // granted that the name is followed by an equals sign.
  if (args[i] == option) {
    // An option at the very end has no value; i and out are then left as they were.
    if (i + 1 >= args.size()) return false;
    // The next argument is taken whatever it looks like, so "--record --trace" records to a file
    // named "--trace". Advancing i keeps the parsing loop from reading the value as an option.
    out = args[++i];
  } else {
    // Skips the name and the equals sign: for "--name=A" the name has 6 characters and the value
    // starts at 7. For "--name=" the value is empty and still counts as given, so callers that
    // need text must check.
    out = args[i].substr(option.size() + 1);
  }
  return true;
}

bool isOption(const std::string& arg, const std::string& option) {
  // The equals sign is part of the match, so "--recorder" is not mistaken for "--record" and ends
  // up as an unknown option.
  return arg == option || arg.rfind(option + "=", 0) == 0;
}

// A file option: its value must not be empty.
bool fileOption(const std::vector<std::string>& args, std::size_t& i, const std::string& option, std::string& out,
                std::string& error) {
  // Both a missing value and an empty one, as in "--record=", give the same message. An empty name
  // must not get through, because the shell reads an empty file field as the option not being
  // used.
  if (!optionValue(args, i, option, out) || out.empty()) {
    error = "option " + option + " needs a file name";
    return false;
  }
  return true;
}

}  // namespace

ParseResult parseShellOptions(const std::vector<std::string>& args, ShellOptions& o, std::string& error) {
  // A repeated option overwrites the earlier value, so the last one counts. On an error, o keeps
  // what was read up to that point and should not be used.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Help wins over whatever follows it but not over an earlier mistake: "--help --bogus" shows
    // the help, while "--bogus --help" reports the unknown option.
    if (a == "--help" || a == "-h") return ParseResult::help;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--offscreen") {
      o.offscreen = true;
    } else if (a == "--unpaced") {
      o.unpaced = true;
    } else if (a == "--lockstep") {
      o.lockstep = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (isOption(a, "--name")) {
      if (!optionValue(args, i, "--name", o.name)) {
        error = "option --name needs a name";
        return ParseResult::error;
      }
      // An empty name given as "--name=" gets past optionValue(), so it is this check that has to
      // judge it. The name becomes part of the channel name and the window title.
      if (!validSimulatorName(o.name)) {
        error = "bad simulator name '" + o.name + "': use 1 to 64 letters, digits, '_' or '-'";
        return ParseResult::error;
      }
    } else if (isOption(a, "--record")) {
      if (!fileOption(args, i, "--record", o.recordFile, error)) return ParseResult::error;
    } else if (isOption(a, "--snapshot")) {
      if (!fileOption(args, i, "--snapshot", o.snapshotFile, error)) return ParseResult::error;
    } else if (isOption(a, "--cell")) {
      if (!fileOption(args, i, "--cell", o.cellFile, error)) return ParseResult::error;
    } else if (isOption(a, "--replay")) {
      if (!fileOption(args, i, "--replay", o.replayFile, error)) return ParseResult::error;
    } else if (isOption(a, "--video")) {
      if (!fileOption(args, i, "--video", o.videoFile, error)) return ParseResult::error;
      // Checked while parsing, so that a wrong extension is reported before the engine, the
      // channel or the display is touched.
      if (!knownVideoFormat(o.videoFile)) {
        error = "--video " + o.videoFile + ": the file name must end in " + videoFormats();
        return ParseResult::error;
      }
    } else {
      error = "unknown option '" + a + "'";
      return ParseResult::error;
    }
  }
  // Each of the two flags asks for a different view, and createView() would silently prefer
  // headless.
  if (o.headless && o.offscreen) {
    error = "--headless and --offscreen exclude each other";
    return ParseResult::error;
  }
  // A headless run has no picture to save, so options that need one are refused here rather than
  // producing nothing. --record and --replay take their data from the engine and are therefore not
  // restricted.
  if (o.headless && !o.snapshotFile.empty()) {
    error = "--snapshot needs a rendered picture: use --offscreen instead of --headless";
    return ParseResult::error;
  }
  if (o.headless && !o.videoFile.empty()) {
    error = "--video needs a rendered picture: use --offscreen instead of --headless";
    return ParseResult::error;
  }
  return ParseResult::run;
}

std::string shellUsage(const ArmModel& m) {
  std::string u;
  // The first literal is made a std::string because the program name is a plain character pointer,
  // and two such pointers cannot be joined with +.
  u += std::string("Usage: ") + m.arm.simulatorProgram + " [OPTION]...\n";
  // One expression builds the rest: neighbouring literals merge at compile time, and + is needed
  // only where a model's name is inserted. An option added to the parser, or a changed limit,
  // format or exit code, has to be repeated in this text by hand.
  u += "Simulates the arm \"" + m.scene.title + "\" and runs the commands sent to the channel \"" + m.arm.channelName +
       "\".\n"
       "The status file is written to ../../Info.dat (relative to the working directory).\n"
       "Meshes come from ./Model, else $CORVENA_DATA_DIR/" +
       m.arm.simulatorProgram + "/Model, else <bin>/../share/corvena/" + m.arm.simulatorProgram +
       "/Model when installed, else the source tree.\n"
       "Arrow keys turn the camera; Escape (or closing the window) ends the program.\n"
       "A client may turn its connection live with a handshake (code 900): motions then run\n"
       "between frames, queue up (8 at most), pause, resume and stop, and every answer\n"
       "carries the outcome; other connections behave as before.\n"
       "\n"
       "Options:\n"
       "  --headless         no window and no GL; frames still run at their pace\n"
       "  --offscreen        render the full picture without a display\n"
       "  --unpaced          run motion steps as fast as possible (idle frames keep their pace)\n"
       "  --lockstep         frames advance only when a client grants them (simctl step, run);\n"
       "                     simulated time (frame x 1/60 s, from 0) stamps the live status,\n"
       "                     the --record ms column and the title; granted frames keep their\n"
       "                     pace, or run as fast as possible with --unpaced\n"
       "  --name NAME        serve the channel \"" +
       std::string(m.arm.channelName) +
       ".NAME\" instead, so that several\n"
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
       "  --cell FILE        a work cell around the arm (YAML: objects, self_collision, margin);\n"
       "                     every motion's whole path is checked against it before it starts,\n"
       "                     and one that would collide is refused and moves nothing (live\n"
       "                     outcome collision, an alarm naming the link, the object and the\n"
       "                     step); the objects are drawn, the one hit in red\n"
       "  --replay FILE      when the program ends (also on SIGTERM), write FILE as one\n"
       "                     self-contained HTML page that replays the run in a browser,\n"
       "                     offline: the arm and the cell in 3D, the first frame and every\n"
       "                     frame drawn by a motion, a timeline of the motions, refusals and\n"
       "                     alarms, and the joint and hand read-outs; works with --headless\n"
       "  --video FILE       write every frame drawn to FILE, 640 x 480 at 60 frames per\n"
       "                     second: .mp4 (H.264), .webm (VP8) or .gif, by its extension;\n"
       "                     needs the picture (a window or --offscreen, not --headless);\n"
       "                     unpaced motions run as fast as the encoder takes their frames\n"
       "  --help             show this text\n"
       "\n"
       "Exit status: 0 normal end, 1 start-up failure (the channel is taken, a file cannot be\n"
       "opened), 2 bad options, a mistake in the cell file (FILE:LINE: what) or a cell that\n"
       "the arm's start pose collides with, 255 no display could be opened. A replay page\n"
       "or video that cannot be written whole at the end also gives 1.\n";
  return u;
}

}  // namespace corvena
