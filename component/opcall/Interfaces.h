// The two service interfaces an operation line is called on, and the
// references a call needs.
#pragma once

#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"

namespace corvena::opcall {

enum class Interface { common, middle };

// "ManipulatorCommonInterface_Common", "ManipulatorCommonInterface_Middle".
const char* interfaceName(Interface i);

// The reference itself; UsageError naming the interface for a nil one.
ManipulatorCommonInterface_Common_ptr needCommon(ManipulatorCommonInterface_Common_ptr c);
ManipulatorCommonInterface_Middle_ptr needMiddle(ManipulatorCommonInterface_Middle_ptr m);

}  // namespace corvena::opcall
