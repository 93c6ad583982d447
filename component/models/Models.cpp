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
