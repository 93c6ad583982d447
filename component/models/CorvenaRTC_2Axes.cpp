// Component module CorvenaRTC_2Axes.so: its entry point registers the factory.
#include "../ComponentModule.h"

namespace {
using Module = corvena::component::ComponentModule<&corvena::component::twoAxesModel>;
}

extern "C" CORVENA_MODULE_EXPORT void CorvenaRTC_2AxesInit(RTC::Manager* manager) { Module::registerFactory(manager); }
