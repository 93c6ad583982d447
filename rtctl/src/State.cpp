// activate, deactivate, reset and exit: execution states.
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "Commands.h"
#include "Options.h"

namespace rtctl {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// Arguments that are not options are taken as component paths through componentTarget, so a path
// with a port fails as a usage error. cmdUp uses this parser for the activate lines of a system
// file too, which keeps both notations the same.
StateRequest parseState(const Args& args, const std::string& command) {
  StateRequest r;
  OptionParser([&](const std::string& a) { r.components.push_back(componentTarget(a)); })
      .value("-e", [&](const std::string& v) { r.context = countNumber(v, "the execution context index"); })
      .value("-t", [&](const std::string& v) { r.timeout = positiveNumber(v, "the timeout"); })
      .parse(args);
  if (r.components.empty()) {
    throw usage(command + " needs at least one component path");
  }
  return r;
}

std::string changeState(Client& client, const Target& target, long context, Change change, double timeout) {
  Component c = client.component(target);
  RTC::ExecutionContext_var ec = client.context(c, context);
  // Deactivate and reset both end in Inactive; only activate waits for Active.
  const RTC::LifeCycleState wanted = change == Change::kActivate ? RTC::ACTIVE_STATE : RTC::INACTIVE_STATE;
  const char* verb = change == Change::kActivate ? "activate" : change == Change::kDeactivate ? "deactivate" : "reset";
  try {
    const RTC::LifeCycleState before = ec->get_component_state(c.ref.in());
    // Reset is sent even to an Inactive component, so that the context decides whether it is
    // allowed instead of rtctl reporting success unasked.
    if (change != Change::kReset && before == wanted) {
      return c.shown + ": already " + stateName(wanted);
    }
    RTC::ReturnCode_t rc;
    switch (change) {
      case Change::kActivate:
        rc = ec->activate_component(c.ref.in());
        break;
      case Change::kDeactivate:
        rc = ec->deactivate_component(c.ref.in());
        break;
      default:
        rc = ec->reset_component(c.ref.in());
        break;
    }
    // RTC_ERROR: the transition has not happened yet within the context's
    // own wait; ours goes on.
    if (rc != RTC::RTC_OK && rc != RTC::RTC_ERROR) {
      // Failure is not a CORBA::Exception, so it passes the catch below untouched.
      throw Failure(kRefused, "cannot " + std::string(verb) + " " + c.shown + " (it is " + stateName(before) +
                                  "): " + returnCodeName(rc) + " (" + returnCodeMeaning(rc) + ")");
    }
    // The timeout starts once the request has returned, so time spent in that call is not counted.
    const auto end = Clock::now() + std::chrono::duration<double>(timeout);
    RTC::LifeCycleState now = ec->get_component_state(c.ref.in());
    while (now != wanted) {
      // A reset begins in Error, so for it Error only means not yet; for the other changes waiting
      // longer is pointless.
      if (now == RTC::ERROR_STATE && change != Change::kReset) {
        throw Failure(kRefused,
                      c.shown + " went to the Error state instead of " + stateName(wanted) + " (its callback failed)");
      }
      // The deadline is tested after the state, so a change seen by the last poll still counts as
      // success.
      if (Clock::now() >= end) {
        std::ostringstream s;
        s << c.shown << " is still " << stateName(now) << " after " << timeout << " s (" << verb << " answered "
          << returnCodeName(rc) << ")";
        throw Failure(kRefused, s.str());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      now = ec->get_component_state(c.ref.in());
    }
    return c.shown + ": " + stateName(now);
  } catch (const CORBA::Exception& e) {
    throw lost(c.shown, e);
  }
}

namespace {

// All paths are parsed before the first change, so a malformed one changes nothing. A Failure from
// changeState ends the loop, and components already handled keep their new state.
int changeAll(Client& client, const Args& args, Change change, const std::string& command) {
  const StateRequest r = parseState(args, command);
  for (const Target& t : r.components) {
    std::cout << changeState(client, t, r.context, change, r.timeout) << std::endl;
  }
  return kDone;
}

}  // namespace

int cmdActivate(Client& client, const Args& args) { return changeAll(client, args, Change::kActivate, "activate"); }
int cmdDeactivate(Client& client, const Args& args) {
  return changeAll(client, args, Change::kDeactivate, "deactivate");
}
int cmdReset(Client& client, const Args& args) { return changeAll(client, args, Change::kReset, "reset"); }

int cmdExit(Client& client, const Args& args) {
  StateRequest r = parseState(args, "exit");
  // parseState accepts several paths and -e, so both are narrowed here; an explicit -e 0 passes.
  if (r.components.size() != 1 || r.context != 0) {
    throw usage("exit takes one component path (and -t SECONDS)");
  }
  Component c = client.component(r.components[0]);
  RTC::ReturnCode_t rc;
  try {
    rc = c.ref->exit();
  } catch (const CORBA::Exception& e) {
    throw lost(c.shown, e);
  }
  if (rc != RTC::RTC_OK) {
    throw Failure(kRefused, c.shown + " refused to exit: " + returnCodeName(rc) + " (" + returnCodeMeaning(rc) + ")");
  }
  // RTC_OK only says that exit was accepted, so the object is probed until it is gone or the time
  // is up.
  const auto end = Clock::now() + std::chrono::duration<double>(r.timeout);
  for (;;) {
    try {
      if (c.ref->_non_existent()) {
        break;
      }
    } catch (const CORBA::Exception&) {
      break;  // the process has gone with it
    }
    if (Clock::now() >= end) {
      throw Failure(kRefused, c.shown + " accepted exit but still answers after the timeout");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cout << c.shown << ": exited" << std::endl;
  return kDone;
}

}  // namespace rtctl
