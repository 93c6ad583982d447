// The time limits of the calls operation lines make: one for every call that
// does not move the arm, one for a move, which in classic mode is answered
// only at the end of its motion.
#pragma once

#include <omniORB4/CORBA.h>

#include <string>

#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"

namespace corvena::opcall {

constexpr double kDefaultCallSeconds = 10;
// The largest limit a call takes (a day).
constexpr double kMaxCallSeconds = 86400;

struct CallLimits {
  double call = kDefaultCallSeconds;  // seconds
  double move = 0;                    // seconds; 0: moveLimit() of an unknown model
};

// True for the operations that move the arm: the moves and goHome.
bool movesTheArm(const std::string& operation);

// The limit of a move on a component of `typeName`: its arm's longest motion
// (a joint across its range at the slowest speed ratio) plus `call`; for a
// type this tool does not know, the longest motion of any arm plus `call`.
double moveLimit(const std::string& typeName, double call);

// The limit a line starting with `operation` is called with.
double limitOf(const std::string& operation, const CallLimits& limits);

// Gives the two references the limits of a line starting with `operation`
// (nil references are left alone).
void applyLimits(ManipulatorCommonInterface_Common_ptr common, ManipulatorCommonInterface_Middle_ptr middle,
                 const std::string& operation, const CallLimits& limits);

// True for the ORB's errors of a call that ran past its limit.
bool timedOut(const CORBA::Exception& e);

// "10 s", "0.5 s".
std::string limitText(double seconds);

// Why a call ran past its limit: "<who> (port <port>) did not answer
// within 10 s (the limit of calls that do not move the arm)".
std::string noAnswerText(const std::string& who, const std::string& operation, const CallLimits& limits);

}  // namespace corvena::opcall
