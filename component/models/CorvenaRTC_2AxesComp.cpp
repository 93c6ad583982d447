// Standalone launcher of the CorvenaRTC_2Axes component.
#include "../ComponentModule.h"

extern "C" void CorvenaRTC_2AxesInit(RTC::Manager* manager);

int main(int argc, char** argv) {
  return corvena::component::runStandalone(argc, argv, CorvenaRTC_2AxesInit, "CorvenaRTC_2Axes");
}
