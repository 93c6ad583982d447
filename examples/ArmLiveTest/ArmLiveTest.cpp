// A test of a six-axis arm in live mode, as a CI job runs one: every answer
// is checked and the program exits 1 on the first wrong one (0 when all pass).
//   ArmLiveTest [NAMESERVER [COMPONENT]]   default localhost:2809 CorvenaRTC_6Axes0
#include <corvena/Client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace cc = corvena::client;
using Clock = std::chrono::steady_clock;

namespace {

// One result checked: printed (unless quiet and right) with its id's name
// and its comment in UTF-8.
void expect(const char* what, const RETURN_ID_var& r, int wanted, bool quiet = false) {
  // On a wrong id the hint depends on what came back: STATUS_ERR points to the simulator, while OK
  // where a refusal was wanted points to the mode setting. An id without a name is printed as its
  // number.
  const bool ok = r->id == wanted;
  const char* name = cc::result::name(r->id);
  if (!ok || !quiet) {
    std::cout << (ok ? "ok   " : "FAIL ") << what << ": " << (name ? name : std::to_string(r->id).c_str()) << " "
              << cc::toUtf8(r->comment.in()) << "\n";
  }
  if (!ok) {
    std::cout << "     wanted " << cc::result::name(wanted)
              << (r->id == cc::result::STATUS_ERR ? " (is its simulator running?)"
                  : r->id == cc::result::OK       ? " (is the component in live mode, conf.default.mode: live?)"
                                                  : "")
              << "\n";
    // Ends the whole program, so code after a call to expect or check may rely on what that call
    // tested.
    std::exit(1);
  }
}

void check(const char* what, bool ok, const std::string& detail = "") {
  std::cout << (ok ? "ok   " : "FAIL ") << what << (detail.empty() ? "" : ": " + detail) << "\n";
  if (!ok) std::exit(1);
}

ULONG state(cc::Manipulator& arm) {
  ULONG s = 0;
  // Quiet, because the polling loops call this many times; only a wrong answer is printed.
  expect("getState", arm.common->getState(s), cc::result::OK, true);
  return s;
}

JointPos_var joints(cc::Manipulator& arm) {
  JointPos_var p;
  expect("getFeedbackPosJoint", arm.common->getFeedbackPosJoint(p.out()), cc::result::OK, true);
  // Callers index the result without a test of their own, so any length but six ends the run here.
  if (p->length() != 6) check("six joint values", false, std::to_string(p->length()));
  return p;
}

// Only the first three joints vary between the moves; the other three stay at 0, 45, 0.
JointPos target(double j1, double j2, double j3) {
  JointPos p;
  p.length(6);
  const double v[6] = {j1, j2, j3, 0, 45, 0};
  for (CORBA::ULong i = 0; i < 6; ++i) p[i] = v[i];
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::cout << "Usage: ArmLiveTest [NAMESERVER [COMPONENT]]  (default localhost:2809 CorvenaRTC_6Axes0)\n"
                 "Drives a six-axis arm component in live mode and checks every answer; exit 0 when all pass.\n";
    return 0;
  }
  const std::string nameserver = argc > 1 ? argv[1] : "localhost:2809";
  const std::string component = argc > 2 ? argv[2] : "CorvenaRTC_6Axes0";
  // With a count of 1 the ORB sees only the program name and doesn't take the test's own arguments
  // for ORB options.
  int orbArgc = 1;
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, argv);
  // The stack may still be starting: the component found, then its simulator answering.
  const auto until = Clock::now() + std::chrono::seconds(20);
  cc::Manipulator arm;
  // The sleep runs only after a NotFound, since break skips it. The 20 s deadline is shared with
  // the next loop, so time spent finding the component is no longer there for its simulator.
  for (;; std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
    try {
      arm = cc::connectManipulator(orb, nameserver, component, "ArmLiveTest");
      break;
    } catch (const cc::NotFound& e) {
      if (Clock::now() > until) check("component found", false, e.what());
    }
  }
  std::cout << "connected to " << arm.path << "\n";
  // Ends on the first id other than STATUS_ERR, even another error; the checks below judge that
  // one.
  for (ULONG s = 0; RETURN_ID_var(arm.common->getState(s))->id == cc::result::STATUS_ERR;) {
    if (Clock::now() > until) check("its simulator answers", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }

  // Refusals: servo off (-4), then a target beyond the joint soft limits (-3).
  expect("servoOFF", arm.common->servoOFF(), cc::result::OK);
  expect("move with the servo off", arm.middle->movePTPJointAbs(target(10, 0, 0)), cc::result::NOT_SV_ON_ERR);
  AlarmSeq_var alarms;
  expect("getActiveAlarm", arm.common->getActiveAlarm(alarms.out()), cc::result::OK);
  // The length test also guards the alarms[0] printed next.
  check("the refusal is an active alarm", alarms->length() >= 1 && (state(arm) & cc::state::alarm));
  std::cout << "     alarm " << alarms[0].code << ": " << cc::toUtf8(alarms[0].description.in()) << "\n";
  expect("clearAlarms", arm.common->clearAlarms(), cc::result::OK);
  expect("getActiveAlarm", arm.common->getActiveAlarm(alarms.out()), cc::result::OK);
  check("no alarm after clearAlarms", alarms->length() == 0 && !(state(arm) & cc::state::alarm));
  // The servo must be on before the next refusal, or the move would fail for the servo and not for
  // its target of 400.
  expect("servoON", arm.common->servoON(), cc::result::OK);
  check("servo on in the state word", state(arm) & cc::state::servoOn);
  expect("move beyond the soft limits", arm.middle->movePTPJointAbs(target(400, 0, 0)), cc::result::VALUE_ERR);
  expect("getActiveAlarm", arm.common->getActiveAlarm(alarms.out()), cc::result::OK);
  // Exactly one alarm is wanted, which holds only because the earlier one was cleared.
  check("a joint limit alarm (code 2)", alarms->length() == 1 && alarms[0].code == 2);
  expect("clearAlarms", arm.common->clearAlarms(), cc::result::OK);

  // A long move returns at once; the feedback follows it while it runs.
  expect("setSpeedJoint 25", arm.middle->setSpeedJoint(25), cc::result::OK);
  const double start = joints(arm)[0];
  const auto sent = Clock::now();
  expect("long move", arm.middle->movePTPJointAbs(target(90, 30, 60)), cc::result::OK);
  check("the move returned before the motion ended", Clock::now() - sent < std::chrono::milliseconds(500));
  double last = start;
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const ULONG s = state(arm);
    const double j1 = joints(arm)[0];
    // A reading equal to the last one passes, so four equal readings would too; the check after
    // the loop therefore asks for real progress from the start.
    check("moving, joint 1 on its way to 90", (s & cc::state::moving) && j1 >= last && j1 < 90,
          cc::state::text(s) + ", joint 1 at " + std::to_string(j1));
    last = j1;
  }
  check("joint 1 moved", last > start);

  // stop: the arm stays where it was.
  expect("stop", arm.middle->stop(), cc::result::OK);
  for (const auto until = Clock::now() + std::chrono::seconds(2); state(arm) & cc::state::moving;) {
    check("stopped within 2 s", Clock::now() < until);
  }
  const double stopped = joints(arm)[0];
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The two readings must be exactly equal, with no tolerance. Being below 90 shows that stop cut
  // the move short rather than the arm having arrived.
  check("stands still after stop", joints(arm)[0] == stopped && stopped < 90, std::to_string(stopped));

  // One motion runs and eight wait: the tenth is refused (-5).
  for (int i = 0; i < 9; ++i) {
    // Targets alternate 45, 0, 45 and so on, so consecutive moves differ and none is already at
    // its goal when it starts. Nine accepted moves are the one running plus the eight waiting.
    expect("queued move", arm.middle->movePTPJointAbs(target(i % 2 ? 0 : 45, 0, 0)), cc::result::OK);
  }
  expect("move into a full queue", arm.middle->movePTPJointAbs(target(0, 0, 0)), cc::result::FULL_MOTION_QUEUE_ERR);
  check("queue full in the state word", state(arm) & cc::state::queueFull, cc::state::text(state(arm)));
  // From here the arm is brought back to rest with no motion left and the servo off, the state in
  // which the checks began.
  expect("stop", arm.middle->stop(), cc::result::OK);
  expect("clearAlarms", arm.common->clearAlarms(), cc::result::OK);
  expect("servoOFF", arm.common->servoOFF(), cc::result::OK);
  std::cout << "all checks passed\n";
  orb->destroy();
  return 0;
}
