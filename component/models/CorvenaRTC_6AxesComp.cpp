// Standalone launcher of the CorvenaRTC_6Axes component.
#include "../ComponentModule.h"

extern "C" void CorvenaRTC_6AxesInit(RTC::Manager* manager);

int main(int argc, char** argv) {
  return corvena::component::runStandalone(argc, argv, CorvenaRTC_6AxesInit, "CorvenaRTC_6Axes");
}
