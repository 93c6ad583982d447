// Helpers the two servants share: results, the operation and its link to the
// simulator, the bound-check error, matrices.
#pragma once

#include <mutex>
#include <optional>

#include "ClassicLink.h"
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
// values before anything else; its link goes where they say, in their mode.
class Operation {
 public:
  explicit Operation(ModuleState& state);
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  SimulatorLink& link() { return *link_; }
  // The live link; null in classic mode.
  LiveLink* live() { return live_ ? &*live_ : nullptr; }

  // Sends what the encoding allows and tells the result; raises the
  // bound-check error for a too-short sequence.
  Result send(const Encoded& e);

 private:
  std::unique_lock<std::mutex> lock_;
  LinkTarget target_;
  std::optional<ClassicLink> classic_;
  std::optional<LiveLink> live_;
  SimulatorLink* link_ = nullptr;
};

// One operation that sends `e`; once it is accepted, `remember` keeps what it
// set in the module's settings (under the module lock).
template <class Remember>
RETURN_ID* sendAndRemember(ModuleState& state, const Encoded& e, Remember remember) {
  Operation op(state);
  const Result r = op.send(e);
  if (r.id == kAccepted) {
    remember(state.settings);
  }
  return makeResult(r);
}

// One operation that sends `e`.
inline RETURN_ID* sendAndReturn(ModuleState& state, const Encoded& e) {
  return sendAndRemember(state, e, [](ModuleSettings&) {});
}

// Repository ids of the module-scoped spelling of the two interfaces.
constexpr const char* kScopedCommonId = "IDL:JARA_ARM/ManipulatorCommonInterface_Common:1.0";
constexpr const char* kScopedMiddleId = "IDL:JARA_ARM/ManipulatorCommonInterface_Middle:1.0";

}  // namespace corvena::component
