// Checks of the two service interfaces, run against any pair of references:
// servants in this process or a component in a manager process. Every check
// drives the operations through the client tool's line syntax.
#pragma once

#include <ostream>
#include <string>

#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"
#include "ModelDescription.h"
#include "OperationCall.h"
#include "TestSupport.h"

namespace corvena::component {

// Parameterized tests show a model by its type name.
inline void PrintTo(const ModelDescription* model, std::ostream* os) {
  *os << (model != nullptr ? model->arm.componentType : "(no model)");
}

}  // namespace corvena::component

namespace corvena::testing {

struct Target {
  ManipulatorCommonInterface_Common_ptr common;
  ManipulatorCommonInterface_Middle_ptr middle;
  const component::ModelDescription& model;
};

// Calls one line; fails the test on a usage error.
opcall::OperationResult call(const Target& t, const std::string& line);

// Each operation sends exactly the expected message and answers 0.
void checkMessages(const Target& t, StandInSimulator& sim);
// Fresh status answers fill the outputs; stale or missing ones give -2.
void checkQueries(const Target& t, StandInSimulator& sim, const std::string& statusFile);
// Settings are remembered once sent; getters answer from the copy.
void checkRememberedSettings(const Target& t, StandInSimulator& sim);
// Sequences shorter than the model needs raise BAD_PARAM and send nothing.
void checkTooShort(const Target& t, StandInSimulator& sim);
// Ratios above 100 give -3 and send nothing; refusals give -1.
void checkRefusals(const Target& t, StandInSimulator& sim);
// Without a simulator: -2 and nothing remembered (getManipInfo still answers).
void checkNoSimulator(const Target& t);
// Eight clients at once, `rounds` rounds of four calls each: every message
// whole, every answer consistent.
void checkConcurrentClients(const Target& t, StandInSimulator& sim, int rounds);

}  // namespace corvena::testing
