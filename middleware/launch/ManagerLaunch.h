// Start-up shared by the stand-alone launchers: one RT-middleware manager run
// until it is shut down.
#pragma once

#include <rtm/Manager.h>

namespace corvena::launch {

#ifdef CORVENA_WITH_OPENRTM
// Built against an installed OpenRTM-aist instead of the bundled layer.
inline constexpr bool kOnOpenRtm = true;
#else
inline constexpr bool kOnOpenRtm = false;
#endif

// Initialises the manager with the launcher's arguments, sets `moduleInit`,
// activates it and runs it until it shuts down. Built against an installed
// OpenRTM-aist (whose manager does not end cleanly on SIGTERM), SIGINT and
// SIGTERM are blocked in every thread and a watcher ends the manager on the
// first of them; a second one ends the process at once.
// False when the manager could not be activated (it then does not run).
bool runManagerUntilShutdown(int argc, char** argv, void (*moduleInit)(RTC::Manager*));

}  // namespace corvena::launch
