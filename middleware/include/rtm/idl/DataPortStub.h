// Generated stubs of DataPort.idl (InPortCdr, OutPortCdr).
#ifndef RTM_IDL_DATAPORTSTUB_H
#define RTM_IDL_DATAPORTSTUB_H
#include <DataPort.hh>
#endif
