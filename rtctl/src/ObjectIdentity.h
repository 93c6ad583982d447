// Which object a stringified reference names, read from the IOR itself (no
// call), so that a walk can tell a naming context it has seen already.
#pragma once

#include <string>

namespace rtctl {

// "HOST:PORT/KEY" of the first IIOP profile of `ior` ("IOR:" and hex), the
// object key in hex; "" when the text is no IOR or names no IIOP endpoint.
std::string objectIdentity(const std::string& ior);

}  // namespace rtctl
