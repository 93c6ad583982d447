// The program shell shared by every simulator program: options, start-up,
// the channel server, the frame loop and shutdown.
#pragma once

#include "engine/Model.h"

namespace corvena {

// Runs the program of `model`; returns its exit code.
int runSimulator(const ArmModel& model, int argc, char** argv);

}  // namespace corvena
