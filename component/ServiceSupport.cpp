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
  RETURN_ID* r = new RETURN_ID;
  r->id = id;
  r->comment = CORBA::string_dup(sjisText(text).c_str());
  return r;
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

}  // namespace corvena::component
