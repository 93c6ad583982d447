// Helpers the two servants share: results, the bound-check error, matrices.
#pragma once

#include <string>
#include <vector>

#include "ManipulatorCommonInterface_MiddleLevel.hh"
#include "ModelLogic.h"

namespace corvena::component {

// A new RETURN_ID owned by the caller, with the comment of `id` in Shift_JIS.
RETURN_ID* makeResult(int id);

// The ORB's error for a sequence shorter than the operation needs.
[[noreturn]] void raiseTooShort();

Matrix34 toMatrix(const HgMatrix m);
void fromMatrix(const Matrix34& src, HgMatrix dst);

// Repository ids of the module-scoped spelling of the two interfaces.
constexpr const char* kScopedCommonId = "IDL:JARA_ARM/ManipulatorCommonInterface_Common:1.0";
constexpr const char* kScopedMiddleId = "IDL:JARA_ARM/ManipulatorCommonInterface_Middle:1.0";

}  // namespace corvena::component
