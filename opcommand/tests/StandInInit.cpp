// A stand-in tessmarkrtc whose entry point registers no component type.
#include "TessmarkRTCInit.h"

extern "C" void TessmarkRTCInit(RTC::Manager*) {}
