// The controller's alarms: the two text lines of each alarm code, the active
// alarms raised by live refusals, and the one alarm a frame shows.
#pragma once

#include "State.h"

namespace corvena {

// The lines of alarm `code` (1 to 4): "AlarmError<code>:" and what it means;
// empty texts for any other code.
const char* alarmTitle(int code);
const char* alarmExplanation(int code);

// Adds the active alarm of a refusal (the oldest go first beyond 32).
void raiseAlarm(ControllerState& state, Outcome refusal);
// Code 101: the soft-limit and collision counters and the active alarms are cleared.
void clearAlarms(ControllerState& state);

// The alarm a frame shows: the most recent active alarm, else the alarm
// state (1 to 3); 0 for none.
int shownAlarm(const ControllerState& state);

}  // namespace corvena
