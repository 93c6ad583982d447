// Standalone launcher of the CorvenaRTC_1Axis component.
#include "../ComponentModule.h"

extern "C" void CorvenaRTC_1AxisInit(RTC::Manager* manager);

int main(int argc, char** argv) {
  return corvena::component::runStandalone(argc, argv, CorvenaRTC_1AxisInit, "CorvenaRTC_1Axis");
}
