/*
 * Finds a model's description by its exact, case-sensitive type name, giving null when none
 * matches, and turns a hand pose into a matrix without adjusting its angles first.
 */
#include <cstring>

#include "../ModelDescription.h"

namespace corvena::component {

const ModelDescription* findModel(const char* typeName) {
  const ModelDescription* all[] = {&sixAxesModel(), &fourAxesModel(), &twoAxesModel(), &oneAxisModel()};
  for (const ModelDescription* m : all) {
    if (std::strcmp(m->typeName, typeName) == 0) {
      return m;
    }
  }
  return nullptr;
}

}  // namespace corvena::component

namespace corvena::component {

Matrix34 plainHandMatrix(const Pose& hand) { return poseToMatrix(hand); }

}  // namespace corvena::component
