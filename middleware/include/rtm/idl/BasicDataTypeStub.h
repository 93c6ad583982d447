// Generated stubs of BasicDataType.idl.
#ifndef RTM_IDL_BASICDATATYPESTUB_H
#define RTM_IDL_BASICDATATYPESTUB_H
#include <BasicDataType.hh>
#endif
