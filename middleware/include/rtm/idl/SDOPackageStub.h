// Generated stubs of SDOPackage.idl.
#ifndef RTM_IDL_SDOPACKAGESTUB_H
#define RTM_IDL_SDOPACKAGESTUB_H
#include <SDOPackage.hh>
#endif
