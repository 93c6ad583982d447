// Common definitions of the RT-middleware layer: the generated RTC, SDO
// and OpenRTM interfaces and the basic type names components use.
#ifndef RTM_RTC_H
#define RTM_RTC_H

#include <omniORB4/CORBA.h>
#include <omniORB4/poa.h>

#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/idl/SDOPackageSkel.h>
#include <rtm/idl/RTCSkel.h>
#include <rtm/idl/OpenRTMSkel.h>

#include <coil/Properties.h>

namespace RTC {
// Identifier of the execution context a callback runs in.
typedef ExecutionContextHandle_t UniqueId;
typedef ExecutionContextHandle_t ExecutionContextHandle;
}  // namespace RTC

#endif
