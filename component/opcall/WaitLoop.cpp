/*
 * Handles the "wait" line: parseWait turns its words into a limit in seconds, and waitUntilStill
 * calls getState until the arm stops, an error id comes back or the limit passes. The three
 * endings fill the same OperationResult, and timedOut separates a timeout from a normal end, since
 * both carry id 0.
 */
#include "WaitLoop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <thread>

#include "Arguments.h"
#include "Interfaces.h"
#include "ResultText.h"
#include "Texts.h"

namespace corvena::opcall {

namespace {

std::string secondsText(double s) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(2) << s << " s";
  return o.str();
}

}  // namespace

double parseWait(const std::vector<std::string>& words) {
  if (words.size() > 2) {
    throw UsageError("wait takes at most 1 argument: wait [seconds]");
  }
  // The first word is "wait" itself, so one word means that no seconds were given.
  if (words.size() == 1) {
    return kDefaultWaitSeconds;
  }
  const double v = parseNumber(words[1], "seconds");
  // Written as !(v >= 0) so that NaN is refused along with negative numbers; isfinite refuses
  // infinity, which would never time out.
  if (!(v >= 0) || !std::isfinite(v)) {
    throw UsageError("wait: seconds must be 0 or more, got " + words[1]);
  }
  return v;
}

OperationResult waitUntilStill(ManipulatorCommonInterface_Common_ptr common, double limit) {
  ManipulatorCommonInterface_Common_ptr c = needCommon(common);
  OperationResult r;
  r.operation = kWait;
  const auto start = std::chrono::steady_clock::now();
  const auto poll = std::chrono::duration<double>(kWaitPollSeconds);
  for (;;) {
    CORBA::ULong state = 0;
    RETURN_ID_var id = c->getState(state);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.id = id->id;
    r.comment = component::sjisToUtf8(static_cast<const char*>(id->comment));
    if (r.id != 0) {
      r.text = std::string(kWait) + ": " + std::to_string(r.id) + " " + r.comment + " (getState after " +
               secondsText(waited) + ")\n";
      return r;
    }
    if ((state & kStateMoving) == 0) {
      r.text = std::string(kWait) + ": 0 no longer moving after " + secondsText(waited) +
               "\n  state = " + stateText(state) + "\n";
      return r;
    }
    // Checked after the state, so a limit of 0 still asks once, and an arm found still at the
    // limit counts as stopped.
    if (waited >= limit) {
      r.timedOut = true;
      r.text = std::string(kWait) + ": timed out: still moving after " + secondsText(waited) +
               "\n  state = " + stateText(state) + "\n";
      return r;
    }
    // The last sleep is cut to the time left: with a limit of 0.05 s and 0.04 s waited it sleeps
    // 0.01 s, then polls a last time.
    std::this_thread::sleep_for(std::min(poll, std::chrono::duration<double>(limit - waited)));
  }
}

std::string waitHelp() {
  return "Waiting (calls getState, sends nothing):\n"
         "  wait [<seconds:number>]                   until the arm is no longer moving (state bit\n"
         "                                            0x02 clear), at most seconds (default 60)\n";
}

}  // namespace corvena::opcall
