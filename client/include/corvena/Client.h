// A client of the Corvena manipulator components: the result ids by name,
// the state word's bits, Shift_JIS texts as UTF-8, and the call that reaches
// a component's two service providers from its naming path.
//
//   CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
//   corvena::client::Manipulator arm =
//       corvena::client::connectManipulator(orb, "localhost:2809", "CorvenaRTC_6Axes0");
//   RETURN_ID_var r = arm.common->servoON();
//   if (r->id != corvena::client::result::OK)
//     std::cerr << corvena::client::toUtf8(r->comment.in()) << "\n";
#pragma once

#include "ComponentFinder.h"
#include "Manipulator.h"
#include "ResultCodes.h"
#include "ShiftJis.h"
#include "StateWord.h"
