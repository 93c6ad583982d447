// Single linear axis T412BK-200: no Cartesian moves.
#include "../ModelLogic.h"

namespace corvena::component {

namespace {

Encoded singleTarget(int, const Matrix34&) { return refusedEncoding(); }
Encoded circle(int, const Matrix34&, const Matrix34&) { return refusedEncoding(); }

}  // namespace

const ModelDescription& oneAxisModel() {
  static const ModelDescription model{
      "CorvenaRTC_1Axis", "T412BK_200",
      2, 1,
      "YAMAHA", "T412BK-200", 1,
      1, 1, 1,
      false, 2,
      singleTarget, circle, plainHandMatrix,
  };
  return model;
}

}  // namespace corvena::component
