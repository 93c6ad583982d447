// Component module CorvenaRTC_4Axes.so: its entry point registers the factory.
#include "../ComponentModule.h"

namespace {
using Module = corvena::component::ComponentModule<&corvena::component::fourAxesModel>;
}

extern "C" CORVENA_MODULE_EXPORT void CorvenaRTC_4AxesInit(RTC::Manager* manager) { Module::registerFactory(manager); }
