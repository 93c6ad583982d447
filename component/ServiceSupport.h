// Helpers the two servants share: results, sending where the configuration
// says, the bound-check error, matrices.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "LiveLink.h"
#include "ManipulatorCommonInterface_MiddleLevel.hh"
#include "ModelLogic.h"
#include "ModuleState.h"

namespace corvena::component {

// A new RETURN_ID owned by the caller, with the comment of `id` in Shift_JIS.
RETURN_ID* makeResult(int id);
RETURN_ID* makeResult(const Result& r);

// The ORB's error for a sequence shorter than the operation needs.
[[noreturn]] void raiseTooShort();

Matrix34 toMatrix(const HgMatrix m);
void fromMatrix(const Matrix34& src, HgMatrix dst);

// One service operation: holds the module lock and takes new configuration
// values before anything else.
class Operation {
 public:
  explicit Operation(ModuleState& state) : state_(state), lock_(state.lock), target_(state.begin()) {}
  const LinkTarget& target() const { return target_; }
  bool live() const { return target_.live; }
  std::unique_lock<std::mutex>& lock() { return lock_; }

  // Sends one command: classic mode delivers it (0, or -2 when it did not
  // arrive); live mode answers the simulator's outcome.
  Result send(const CommandValues& values);
  // A live query of `code`: true with `status` filled when the simulator answered.
  bool liveQuery(int code, LiveStatus& status);

 private:
  ModuleState& state_;
  std::unique_lock<std::mutex> lock_;
  LinkTarget target_;
};

// Repository ids of the module-scoped spelling of the two interfaces.
constexpr const char* kScopedCommonId = "IDL:JARA_ARM/ManipulatorCommonInterface_Common:1.0";
constexpr const char* kScopedMiddleId = "IDL:JARA_ARM/ManipulatorCommonInterface_Middle:1.0";

}  // namespace corvena::component
