// The ids of the RETURN_ID every manipulator operation answers, by their
// JARA_ARM names. Classic mode answers 0 ... -3; live mode adds -4 ... -6.
#pragma once

namespace corvena::client::result {

constexpr int OK = 0;                      // done; a live motion: accepted (it runs on)
constexpr int NG = -1;                     // refused: not offered (two- and single-axis), or ignored by the simulator
constexpr int STATUS_ERR = -2;             // not ready: no simulator, no fresh status; pause/resume with no motion
constexpr int VALUE_ERR = -3;              // bad argument; live: a target outside the soft limits
constexpr int NOT_SV_ON_ERR = -4;          // live: a motion with the servo off
constexpr int FULL_MOTION_QUEUE_ERR = -5;  // live: a motion while the queue is full
constexpr int NOT_IMPLEMENTED = -6;        // live: an operation the model does not offer

// "OK", "NG", "STATUS_ERR" ...; nullptr for an id not listed above.
constexpr const char* name(int id) {
  switch (id) {
    case OK:
      return "OK";
    case NG:
      return "NG";
    case STATUS_ERR:
      return "STATUS_ERR";
    case VALUE_ERR:
      return "VALUE_ERR";
    case NOT_SV_ON_ERR:
      return "NOT_SV_ON_ERR";
    case FULL_MOTION_QUEUE_ERR:
      return "FULL_MOTION_QUEUE_ERR";
    case NOT_IMPLEMENTED:
      return "NOT_IMPLEMENTED";
    default:
      return nullptr;
  }
}

// What an id means, in a few English words; nullptr for an id not listed above.
constexpr const char* meaning(int id) {
  switch (id) {
    case OK:
      return "accepted";
    case NG:
      return "refused";
    case STATUS_ERR:
      return "not ready";
    case VALUE_ERR:
      return "bad argument";
    case NOT_SV_ON_ERR:
      return "servo off";
    case FULL_MOTION_QUEUE_ERR:
      return "motion queue full";
    case NOT_IMPLEMENTED:
      return "not implemented";
    default:
      return nullptr;
  }
}

}  // namespace corvena::client::result
