// Standalone launcher of the CorvenaRTC_4Axes component.
#include "../ComponentModule.h"

extern "C" void CorvenaRTC_4AxesInit(RTC::Manager* manager);

int main(int argc, char** argv) {
  return corvena::component::runStandalone(argc, argv, CorvenaRTC_4AxesInit, "CorvenaRTC_4Axes");
}
