// Generated stubs of RTC.idl.
#ifndef RTM_IDL_RTCSTUB_H
#define RTM_IDL_RTCSTUB_H
#include <RTC.hh>
#endif
