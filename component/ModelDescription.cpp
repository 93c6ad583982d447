/*
 * Finds an arm's description by resolving the type name to a catalogue entry, then matching that
 * entry by address, so a copied entry would not match.
 */
#include "ModelDescription.h"

namespace corvena::component {

Matrix34 plainHandMatrix(const Pose& hand) { return poseToMatrix(hand); }

const ModelDescription* findModel(const char* typeName) {
  const arms::ArmEntry* arm = arms::findByComponentType(typeName);
  if (arm == nullptr) {
    return nullptr;
  }
  for (const ModelDescription* m : allModels()) {
    if (&m->arm == arm) {
      return m;
    }
  }
  return nullptr;
}

}  // namespace corvena::component
