// The controller's alarms: the two text lines of each alarm code, the active
// alarms raised by live refusals, and the one alarm a frame shows.
#pragma once

#include "State.h"

#include <array>
#include <string>

namespace corvena {

// The lines of alarm `code` (1 to 4): "AlarmError<code>:" and what it means;
// empty texts for any other code.
const char* alarmTitle(int code);
const char* alarmExplanation(int code);

// Adds the active alarm of a refusal (the oldest go first beyond 32); a
// collision's text is the refusal's, which names what met at which step.
void raiseAlarm(ControllerState& state, Outcome refusal);
// Code 101: the soft-limit and collision counters and the active alarms are cleared.
void clearAlarms(ControllerState& state);

// The alarm a frame shows: the most recent active alarm, else the alarm
// state (1 to 3, or a collision); 0 for none.
int shownAlarm(const ControllerState& state);

// What a refusal says beyond its outcome: a collision's text ("collision:
// link 3 with table at step 118 of 300"); empty for every other outcome.
std::string refusalReason(const ControllerState& state, Outcome outcome);

// The two alarm lines of a shown collision: its text cut before " at step"
// (what met, then where), so that each fits the screen.
std::array<std::string, 2> collisionAlarmLines(const ControllerState& state);

}  // namespace corvena
