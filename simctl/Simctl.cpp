/*
 * Turns one command line into one message to a running arm simulator, and the answer into text and
 * an exit status. The words are first split into general options and a command, then the command
 * becomes a row of numbers and a note of how to print the reply. Bad input in either step is
 * thrown as a single local type and caught in one place, before a channel is opened. From there
 * on, failures come back as return values, each mapped to a line of error text and an exit code.
 */
#include "Simctl.h"

#include "StatusText.h"
#include "arms/Catalogue.h"
#include "link/ChannelName.h"
#include "link/CommandCodes.h"
#include "link/Live.h"
#include "link/RuntimeFolder.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

namespace corvena::simctl {

namespace {

// Carries only the message; run() adds the program name and the hint at --help. It is not derived
// from std::exception, so a handler for that would miss it.
struct UsageError {
  std::string what;
};

// After parse() the model is a key in the catalogue, the name is empty or valid, and there is at
// least one word.
struct Line {
  std::string model, name;
  double timeout = 0;              // seconds; 0: none
  std::vector<std::string> words;  // the command and its arguments
};

// The whole text must be the number: "12x" stops at the x and is refused. Empty text, a leading
// blank or '+', and values too large for long fail as well.
bool integer(const std::string& s, long& v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

double decimal(const std::string& s, const char* what) {
  try {
    std::size_t used = 0;
    const double v = std::stod(s, &used);
    // std::stod stops quietly at the first character it cannot use, so "1.5s" gives 1.5 with 3 of
    // 4 characters used. It also reads "inf" and "nan", which the finite check refuses.
    if (used == s.size() && std::isfinite(v)) return v;
  } catch (...) {
  }
  // Thrown after the try block, since the catch-all above would swallow it. It covers text that is
  // no number, trailing characters and values out of range alike.
  throw UsageError{std::string(what) + " must be a number, not '" + s + "'"};
}

long count(const std::string& s, const char* what, long min, long max) {
  long v = 0;
  // Both limits are included. The range is tested only once the text has been read as a number.
  if (!integer(s, v) || v < min || v > max)
    throw UsageError{std::string(what) + " must be a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + s + "'"};
  return v;
}

std::string keys() {
  std::string k;
  for (const arms::ArmEntry& a : arms::allArms()) k += (k.empty() ? "" : ", ") + std::string(a.key);
  return k;
}

// The option value at args[i] ("--opt V" or "--opt=V"); i moves past it.
bool optionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& option, std::string& out) {
  const std::string& a = args[i];
  if (a == option) {
    if (i + 1 >= args.size()) throw UsageError{"option " + option + " needs a value"};
    // The next word is taken as it is, even if it starts with dashes. Moving i here makes the
    // caller's loop continue after the value.
    out = args[++i];
    return true;
  }
  // The '=' is part of the comparison, so "--names=x" is not taken for --name. "--name=" is a
  // match with an empty value.
  if (a.rfind(option + "=", 0) == 0) {
    out = a.substr(option.size() + 1);
    return true;
  }
  return false;
}

// The general options may stand before or after the command, and a repeated one overrides the
// earlier. All else is kept in order, unknown options included, for flags() to judge. A command
// option placed first, such as --json, thus ends up as the command word and is refused there.
Line parse(const std::vector<std::string>& args) {
  Line l;
  std::string v;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (optionValue(args, i, "--model", v)) {
      l.model = v;
    } else if (optionValue(args, i, "--name", v)) {
      l.name = v;
    } else if (optionValue(args, i, "--timeout", v)) {
      l.timeout = decimal(v, "--timeout");
      if (l.timeout < 0) throw UsageError{"--timeout must be 0 (none) or more seconds"};
    } else {
      l.words.push_back(args[i]);
    }
  }
  if (l.model.empty()) throw UsageError{"--model is needed (one of " + keys() + ")"};
  // run() looks up the same key again and uses the result without a test, so this check must stay.
  if (!arms::findByKey(l.model.c_str())) throw UsageError{"no arm '" + l.model + "' (one of " + keys() + ")"};
  if (!l.name.empty() && !validSimulatorName(l.name))
    throw UsageError{"bad simulator name '" + l.name + "': use 1 to 64 letters, digits, '_' or '-'"};
  if (l.words.empty()) throw UsageError{"no command (status, step, run, fault)"};
  return l;
}

// The flags of a command after its positional words: "--json", "--after N" ...
struct Flags {
  std::vector<std::string> positional;
  bool json = false, untilIdle = false;
  // Kept as text, so that request() can tell a missing option from a given one and apply the range
  // that fits the command.
  std::optional<std::string> after, seed, maxFrames;
};

// Reads the words from index from on. An option that exists but is not in allowed is treated like
// an unknown one, so "step --seed 1" is refused.
Flags flags(const std::vector<std::string>& words, std::size_t from, const std::vector<std::string>& allowed) {
  Flags f;
  const auto ok = [&](const std::string& o) {
    for (const std::string& a : allowed)
      if (a == o) return true;
    return false;
  };
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    std::string v;
    if (w == "--json" && ok(w)) {
      f.json = true;
    } else if (w == "--until-idle" && ok(w)) {
      f.untilIdle = true;
    } else if (ok("--after") && optionValue(words, i, "--after", v)) {
      f.after = v;
    } else if (ok("--seed") && optionValue(words, i, "--seed", v)) {
      f.seed = v;
    } else if (ok("--max-frames") && optionValue(words, i, "--max-frames", v)) {
      f.maxFrames = v;
    } else if (w.size() > 1 && w[0] == '-' && !(w[1] >= '0' && w[1] <= '9') && w[1] != '.') {
      // A dash followed by a digit or a point does not get here, so "step -5" reaches count() and
      // is refused with the permitted range instead of as an unknown option.
      throw UsageError{"unknown option '" + w + "' of " + words[0]};
    } else {
      f.positional.push_back(w);
    }
  }
  return f;
}

void noMore(const Flags& f, std::size_t n, const std::string& command) {
  // Names the first word too many: for "step 3 4" with n = 1 that is '4'.
  if (f.positional.size() > n) throw UsageError{"too many arguments to " + command + ": '" + f.positional[n] + "'"};
}

// The message of one command, and how its answer is printed.
struct Request {
  // Cleared to zero, so slots that a command does not set are sent as 0.
  CommandValues values{};
  enum class Kind { status, step, run, fault } kind = Kind::status;
  bool json = false;
};

// Slot 0 holds the command code and the later slots its arguments. Everything is checked here, so
// a bad argument is refused without contacting the simulator.
Request request(const Line& l) {
  Request r;
  const std::string& c = l.words[0];
  if (c == "status") {
    const Flags f = flags(l.words, 1, {"--json"});
    noMore(f, 0, c);
    // An ordinary read command is enough, as the output is made from the status that comes with
    // the answer.
    r.values[0] = code::getFeedbackPosJoint;
    r.json = f.json;
  } else if (c == "step") {
    const Flags f = flags(l.words, 1, {"--json"});
    noMore(f, 1, c);
    r.kind = Request::Kind::step;
    r.values[0] = kLiveStepCode;
    r.values[1] =
        f.positional.empty() ? 1 : static_cast<double>(count(f.positional[0], "the frame count", 1, 2147483647));
    r.json = f.json;
  } else if (c == "run") {
    const Flags f = flags(l.words, 1, {"--json", "--until-idle", "--max-frames"});
    noMore(f, 0, c);
    r.kind = Request::Kind::run;
    r.values[0] = kLiveRunCode;
    // 0 is sent when no bound was given. A user cannot ask for it, since count() starts at 1.
    r.values[1] = f.maxFrames ? static_cast<double>(count(*f.maxFrames, "--max-frames", 1, 2147483647)) : 0;
    r.json = f.json;
  } else if (c == "fault") {
    if (l.words.size() < 2) throw UsageError{"fault needs a kind: servo-trip, noise, freeze, drop or clear"};
    const std::string& k = l.words[1];
    r.kind = Request::Kind::fault;
    r.values[0] = kLiveFaultCode;
    if (k == "servo-trip") {
      const Flags f = flags(l.words, 2, {"--after"});
      noMore(f, 0, "fault servo-trip");
      r.values[1] = static_cast<int>(LiveFault::servoTrip);
      r.values[2] = f.after ? static_cast<double>(count(*f.after, "--after", 0, 2147483647)) : 0;
    } else if (k == "noise") {
      const Flags f = flags(l.words, 2, {"--seed"});
      noMore(f, 1, "fault noise");
      if (f.positional.empty()) throw UsageError{"fault noise needs SIGMA (degrees or mm)"};
      if (!f.seed) throw UsageError{"fault noise needs --seed S, so that a run can be repeated"};
      const double sigma = decimal(f.positional[0], "SIGMA");
      if (sigma < 0 || sigma > 21474836) throw UsageError{"SIGMA must be from 0 to 21474836"};
      r.values[1] = static_cast<int>(LiveFault::noise);
      // Sent in hundredths: 0.25 becomes 25, and anything under 0.005 becomes 0. The upper limit
      // above keeps the product at 2147483600, within a signed 32-bit number.
      r.values[2] = std::round(sigma * 100);
      r.values[3] = static_cast<double>(count(*f.seed, "--seed", 0, 2147483647));
    } else if (k == "freeze" || k == "clear") {
      // With nothing allowed and no positional words, anything after the kind is an error.
      noMore(flags(l.words, 2, {}), 0, "fault " + k);
      r.values[1] = static_cast<int>(k == "freeze" ? LiveFault::freeze : LiveFault::clear);
    } else if (k == "drop") {
      const Flags f = flags(l.words, 2, {});
      noMore(f, 1, "fault drop");
      if (f.positional.empty()) throw UsageError{"fault drop needs SECONDS"};
      const double s = decimal(f.positional[0], "SECONDS");
      if (s < 0 || s > 2147483) throw UsageError{"SECONDS must be from 0 to 2147483"};
      r.values[1] = static_cast<int>(LiveFault::drop);
      // Sent in milliseconds, so 1.5 becomes 1500. The limit of 2147483 seconds keeps this within
      // a signed 32-bit number too.
      r.values[2] = std::round(s * 1000);
    } else {
      throw UsageError{"no fault '" + k + "' (servo-trip, noise, freeze, drop or clear)"};
    }
  } else {
    throw UsageError{"no command '" + c + "' (status, step, run, fault)"};
  }
  return r;
}

// One frame is 1/60 s of simulated time, so 90 frames give "1.500000".
std::string simulatedSeconds(long frames) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(frames) / 60.0);
  return buf;
}

}  // namespace

std::string usageText() {
  return "Usage: simctl --model KEY [--name NAME] [--timeout SECONDS] COMMAND [ARGS...]\n"
         "Sends a test control to the simulator of arm KEY (" +
         keys() +
         ") started with --name NAME\n"
         "(without it, the unnamed one), over its channel.\n"
         "\n"
         "Commands:\n"
         "  status [--json]          frame, time, state word, joints, hand, motion, alarms\n"
         "                           (the time is simulated under --lockstep: frame x 1/60 s)\n"
         "  step [N] [--json]        grant N frames (default 1) to a --lockstep simulator;\n"
         "                           answers when they are drawn, with the status after them\n"
         "  run [--until-idle] [--max-frames N] [--json]\n"
         "                           grant frames until the arm is idle (motions and queue\n"
         "                           done); prints the frames and simulated seconds taken\n"
         "                           (a single motion of n steps takes n + 1 frames). A paused\n"
         "                           motion or the --max-frames bound ends it not idle (exit 1)\n"
         "  fault servo-trip [--after FRAMES]\n"
         "                           during the next motion, after FRAMES of its frames\n"
         "                           (default 0), the servo turns off where the arm is; the\n"
         "                           alarm \"servo trip\" stays until alarms are cleared\n"
         "  fault noise SIGMA --seed S\n"
         "                           Gaussian noise of SIGMA (degrees or mm) on the joint and\n"
         "                           hand feedback, drawn from S and the frame number\n"
         "  fault freeze             the feedback keeps its present values while the arm moves\n"
         "  fault drop SECONDS       the simulator serves nobody for SECONDS, then again\n"
         "  fault clear              removes every fault\n"
         "\n"
         "Options:\n"
         "  --model KEY              the arm, by its catalogue key\n"
         "  --name NAME              the simulator started with --name NAME\n"
         "  --timeout SECONDS        give up after this long without an answer (default: none)\n"
         "  --help                   show this text\n"
         "\n"
         "Exit status: 0 done, 1 refused (the reason is printed), 2 usage error,\n"
         "3 no such simulator (or it stopped answering, or --timeout passed).\n";
}

int run(const std::vector<std::string>& args, std::string& out, std::string& err) {
  // Help is looked for before parsing, so it works without --model and next to arguments that
  // would be refused.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      out += usageText();
      return exitcode::done;
    }
  Line line;
  Request req;
  try {
    line = parse(args);
    req = request(line);
  } catch (const UsageError& e) {
    err += "simctl: " + e.what + " (see --help)\n";
    return exitcode::usage;
  }
  const arms::ArmEntry& arm = *arms::findByKey(line.model.c_str());
  const std::string channel = channelName(arm.channelName, line.name);
  const std::string who = std::string(arm.simulatorProgram) + (line.name.empty() ? "" : " [" + line.name + "]");
  std::string folderError;
  // Tested on its own so that the reason for a missing folder is reported, and not just that no
  // simulator was found.
  if (runtimeDirectory(&folderError).empty()) {
    err += "simctl: no runtime folder: " + folderError + "\n";
    return exitcode::noSimulator;
  }
  const std::string address = channelAddress(channel);
  LiveClient client;
  // Rounded up, so that a tiny limit such as 0.0001 s becomes 1 ms and not 0. It is set before
  // open(), whose error text also tells when the time ran out.
  if (line.timeout > 0)
    client.setAnswerLimit(std::chrono::milliseconds(static_cast<long long>(std::ceil(line.timeout * 1000))));
  int version = 0;
  // With an empty address open() is not tried, and the same message is given.
  if (address.empty() || client.open(address, &version) != Delivery::delivered) {
    err += "simctl: no simulator " + who + " serves the channel " + channel +
           (client.timedOut() ? " within the time limit" : "") + "\n";
    return exitcode::noSimulator;
  }
  // Version 0 marks a simulator without the live protocol that the request needs, so nothing is
  // sent to it.
  if (version == 0) {
    err += "simctl: the simulator " + who + " speaks only the classic protocol\n";
    return exitcode::noSimulator;
  }
  LiveAnswer a;
  if (client.send(req.values, a) != Delivery::delivered) {
    err += "simctl: the simulator " + who +
           (client.timedOut() ? " did not answer within the time limit\n" : " stopped answering\n");
    return exitcode::noSimulator;
  }
  if (a.outcome != Outcome::done) {
    // The simulator's own reason is preferred; the name of the outcome stands in when it gave
    // none.
    err += "simctl: refused: " + (a.reason.empty() ? std::string(outcomeName(a.outcome)) : a.reason) + "\n";
    return exitcode::refused;
  }
  const auto printStatus = [&] {
    if (a.hasStatus) out += req.json ? statusJson(a.status) : statusText(a.status);
  };
  switch (req.kind) {
    case Request::Kind::status:
      printStatus();
      return exitcode::done;
    case Request::Kind::fault:
      return exitcode::done;
    case Request::Kind::step:
      printStatus();
      return exitcode::done;
    case Request::Kind::run: {
      // A negative count is shown as 0.
      const long ran = a.ran < 0 ? 0 : a.ran;
      out += "ran " + std::to_string(ran) + " frames " + simulatedSeconds(ran) + " s\n";
      printStatus();
      // The frames were run and are already printed, but an arm still moving means the run did not
      // reach idle. Exit status 1 lets a script notice that. Without a status in the answer this
      // cannot be told, and the run counts as done.
      if (a.hasStatus && (a.status.state & state::moving)) {
        err += "simctl: not idle after " + std::to_string(ran) +
               " frames (the motion is paused, or --max-frames was reached)\n";
        return exitcode::refused;
      }
      return exitcode::done;
    }
  }
  // Each kind returns inside the switch; this covers the path after it, so the function has a
  // value on every way out.
  return exitcode::done;
}

}  // namespace corvena::simctl
