// Generated skeletons and stubs of OpenRTM.idl.
#ifndef RTM_IDL_OPENRTMSKEL_H
#define RTM_IDL_OPENRTMSKEL_H
#include <OpenRTM.hh>
#endif
