// Naming paths as tools write them ("host.host_cxt/Arm0.rtc") and the
// CosNaming names they stand for: one component per '/'-separated part, the
// kind after its last '.'; empty parts are skipped.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <string>

namespace corvena::naming {

CosNaming::Name toName(const std::string& path);
// "id.kind", or "id" when the kind is empty.
std::string componentText(const CosNaming::NameComponent& c);

}  // namespace corvena::naming
