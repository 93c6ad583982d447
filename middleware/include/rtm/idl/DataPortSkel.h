// Generated skeletons and stubs of DataPort.idl (InPortCdr, OutPortCdr).
#ifndef RTM_IDL_DATAPORTSKEL_H
#define RTM_IDL_DATAPORTSKEL_H
#include <DataPort.hh>
#endif
