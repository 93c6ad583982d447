// Entry point of the tessmarkrtc library: registers the component type
// "TessmarkRTC" with the manager.
#pragma once

namespace RTC {
class Manager;
}

#if defined(__GNUC__)
#define TESSMARKRTC_EXPORT __attribute__((visibility("default")))
#else
#define TESSMARKRTC_EXPORT
#endif

extern "C" TESSMARKRTC_EXPORT void TessmarkRTCInit(RTC::Manager* manager);
