#include "ServiceSupport.h"

namespace corvena::component {

RETURN_ID* makeResult(int id) {
  Text text = Text::accepted;
  switch (id) {
    case kAccepted: text = Text::accepted; break;
    case kRefused: text = Text::refused; break;
    case kNotReady: text = Text::notReady; break;
    default: text = Text::badArgument; break;
  }
  return makeResult(Result{id, text});
}

RETURN_ID* makeResult(const Result& r) {
  RETURN_ID* out = new RETURN_ID;
  out->id = r.id;
  out->comment = CORBA::string_dup(sjisText(r.text).c_str());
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

Result Operation::send(const CommandValues& values) {
  if (!target_.valid) {
    return {kNotReady, Text::notReady};
  }
  if (!target_.live) {
    SimulatorClient client(state_.model, target_.channel);
    client.setCommand(values);
    return client.sendCommand() == Delivery::delivered ? Result{kAccepted, Text::accepted}
                                                       : Result{kNotReady, Text::notReady};
  }
  LiveAnswer answer;
  if (state_.live.send(state_.model.typeName, target_.channel, values, answer) != LiveLink::Sent::answered) {
    return {kNotReady, Text::notReady};
  }
  return liveResult(answer.outcome, static_cast<int>(values[0]));
}

bool Operation::liveQuery(int code, LiveStatus& status) {
  if (!target_.valid) {
    return false;
  }
  CommandValues values{};
  values[0] = code;
  LiveAnswer answer;
  if (state_.live.send(state_.model.typeName, target_.channel, values, answer) != LiveLink::Sent::answered ||
      answer.outcome != Outcome::done || !answer.hasStatus) {
    return false;
  }
  status = std::move(answer.status);
  return true;
}

}  // namespace corvena::component
