// Component module CorvenaRTC_6Axes.so: its entry point registers the factory.
#include "../ComponentModule.h"

namespace {
using Module = corvena::component::ComponentModule<&corvena::component::sixAxesModel>;
}

extern "C" CORVENA_MODULE_EXPORT void CorvenaRTC_6AxesInit(RTC::Manager* manager) { Module::registerFactory(manager); }
