/*
 * Turns results into the RETURN_ID objects the servants hand back, copies matrices between CORBA
 * and internal form, and runs one operation against the simulator. An Operation takes the module
 * lock, reads its target and builds one of the two links, through which send() passes an encoding.
 */
#include "ServiceSupport.h"

namespace corvena::component {

RETURN_ID* makeResult(int id) {
  Text text = Text::accepted;
  switch (id) {
    case kAccepted:
      text = Text::accepted;
      break;
    case kRefused:
      text = Text::refused;
      break;
    case kNotReady:
      text = Text::notReady;
      break;
    default:
      text = Text::badArgument;
      break;
  }
  return makeResult(Result{id, text});
}

RETURN_ID* makeResult(const Result& r) {
  RETURN_ID* out = new RETURN_ID;
  out->id = r.id;
  // string_dup copies the bytes before the temporary Shift_JIS string dies with this statement.
  out->comment = CORBA::string_dup(r.comment.empty() ? sjisText(r.text).c_str() : utf8ToSjis(r.comment).c_str());
  return out;
}

void raiseTooShort() { throw CORBA::BAD_PARAM(omni::BAD_PARAM_IndexOutOfRange, CORBA::COMPLETED_NO); }

Matrix34 toMatrix(const HgMatrix m) {
  Matrix34 out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      out[r][c] = m[r][c];
    }
  }
  return out;
}

void fromMatrix(const Matrix34& src, HgMatrix dst) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      dst[r][c] = src[r][c];
    }
  }
}

// The lock is taken before state.begin() runs, an order set by the member declarations.
Operation::Operation(ModuleState& state) : lock_(state.lock), target_(state.begin()) {
  if (target_.live) {
    link_ = &live_.emplace(state.model, target_, state.live);
  } else {
    link_ = &classic_.emplace(state.model, target_, state.health, lock_, state.live);
  }
}

Result Operation::send(const Encoded& e) {
  switch (e.kind) {
    case Encoded::Kind::tooShort:
      // Does not return, so control cannot fall into the next case.
      raiseTooShort();
    case Encoded::Kind::refused:
      return link_->refused();
    case Encoded::Kind::badArgument:
      return {kBadArgument, Text::badArgument};
    case Encoded::Kind::send:
      break;
  }
  return link_->send(e.values);
}

}  // namespace corvena::component
