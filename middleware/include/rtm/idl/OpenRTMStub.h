// Generated stubs of OpenRTM.idl.
#ifndef RTM_IDL_OPENRTMSTUB_H
#define RTM_IDL_OPENRTMSTUB_H
#include <OpenRTM.hh>
#endif
