/*
 * Decides how long a remote call may take, sets that on the port references and words the error
 * when the time runs out. The operation's name selects between two limits: moves get a long one,
 * since their call may last as long as the motion, and other operations get the call limit.
 */
#include "CallLimits.h"

#include <omniORB4/minorCode.h>
#include <omniORB4/omniORB.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Interfaces.h"
#include "ModelDescription.h"
#include "OperationTable.h"

namespace corvena::opcall {

namespace {

CORBA::ULong milliseconds(double seconds) {
  // Capped before scaling to keep the conversion in range, and rounded up. The result is at least
  // 1 because omniORB takes 0 as no timeout.
  const double ms = std::ceil(std::min(seconds, kMaxCallSeconds) * 1000.0);
  return ms < 1 ? 1 : static_cast<CORBA::ULong>(ms);
}

}  // namespace

bool movesTheArm(const std::string& operation) {
  static const char* const moves[] = {"movePTPJointAbs",          "movePTPJointRel",          "movePTPCartesianAbs",
                                      "movePTPCartesianRel",      "moveLinearCartesianAbs",   "moveLinearCartesianRel",
                                      "moveCircularCartesianAbs", "moveCircularCartesianRel", "goHome"};
  return std::find(std::begin(moves), std::end(moves), operation) != std::end(moves);
}

double moveLimit(const std::string& typeName, double call) {
  // A 6Axes arm with a call limit of 10 s gets 300 + 10 = 310 s.
  if (const component::ModelDescription* m = component::findModel(typeName.c_str())) {
    return m->longestMotionSeconds + call;
  }
  // For an unknown type the slowest model decides, so no known arm's motion is cut short.
  double longest = 0;
  for (const component::ModelDescription* m : component::allModels()) {
    longest = std::max(longest, m->longestMotionSeconds);
  }
  return longest + call;
}

double limitOf(const std::string& operation, const CallLimits& limits) {
  if (!movesTheArm(operation)) {
    return limits.call;
  }
  // A move limit of 0 or below counts as not given.
  return limits.move > 0 ? limits.move : moveLimit("", limits.call);
}

void applyLimits(ManipulatorCommonInterface_Common_ptr common, ManipulatorCommonInterface_Middle_ptr middle,
                 const std::string& operation, const CallLimits& limits) {
  if (!CORBA::is_nil(common)) {
    omniORB::setClientCallTimeout(common, milliseconds(limits.call));
  }
  // The timeout stays on the reference, so a limit set for a move also holds for later calls until
  // this runs again.
  if (!CORBA::is_nil(middle)) {
    omniORB::setClientCallTimeout(middle, milliseconds(limitOf(operation, limits)));
  }
}

bool timedOut(const CORBA::Exception& e) {
  // omniORB can report an expired call as TIMEOUT or as TRANSIENT with this minor code; other
  // TRANSIENT errors are not timeouts.
  if (CORBA::TIMEOUT::_downcast(&e) != nullptr) {
    return true;
  }
  const CORBA::TRANSIENT* t = CORBA::TRANSIENT::_downcast(&e);
  return t != nullptr && t->minor() == omni::TRANSIENT_CallTimedout;
}

std::string limitText(double seconds) {
  std::ostringstream s;
  s << seconds << " s";
  return s.str();
}

std::string noAnswerText(const std::string& who, const std::string& operation, const CallLimits& limits) {
  const std::optional<Interface> i = interfaceOf(operation);
  const bool move = movesTheArm(operation);
  return who + " (port " + interfaceName(i ? *i : Interface::common) + ") did not answer within " +
         limitText(limitOf(operation, limits)) +
         (move ? " (the limit of a move, which may last as long as its motion)"
               : " (the limit of calls that do not move the arm)");
}

}  // namespace corvena::opcall
