// What a model's module file provides: its module state, the factory pair
// and the registration its entry point performs.
#pragma once

#include <rtm/Manager.h>

#include <new>

#include "CorvenaRTC.h"

#if defined(__GNUC__)
#define CORVENA_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define CORVENA_MODULE_EXPORT
#endif

namespace corvena::component {

// One instance per module: `Model` returns the module's description.
template <const ModelDescription& (*Model)()>
struct ComponentModule {
  static ModuleState& state() {
    static ModuleState s(Model());
    return s;
  }
  static RTC::RTObject_impl* createInstance(RTC::Manager* manager) {
    return new (std::nothrow) CorvenaRTC(manager, state());
  }
  static void deleteInstance(RTC::RTObject_impl* rtc) { delete rtc; }
  static void registerFactory(RTC::Manager* manager) {
    coil::Properties profile(componentProfile(Model()));
    manager->registerFactory(profile, createInstance, deleteInstance);
  }
};

// Launcher of one model's component in its own manager process:
// `moduleInit` is the module's entry point.
int runStandalone(int argc, char** argv, void (*moduleInit)(RTC::Manager*), const char* typeName);

}  // namespace corvena::component
