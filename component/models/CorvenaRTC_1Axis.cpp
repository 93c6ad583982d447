// Component module CorvenaRTC_1Axis.so: its entry point registers the factory.
#include "../ComponentModule.h"

namespace {
using Module = corvena::component::ComponentModule<&corvena::component::oneAxisModel>;
}

extern "C" CORVENA_MODULE_EXPORT void CorvenaRTC_1AxisInit(RTC::Manager* manager) { Module::registerFactory(manager); }
