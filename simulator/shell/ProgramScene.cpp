#include "shell/ProgramScene.h"

#include <sys/stat.h>

#include <cstdlib>

#ifndef CORVENA_SOURCE_MESH_DIR
#define CORVENA_SOURCE_MESH_DIR "simulator/models/meshes"
#endif

namespace corvena {

namespace {
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string resolveModelDirectory(const std::string& programName) {
  if (isDirectory("Model")) return "Model";
  if (const char* data = std::getenv("CORVENA_DATA_DIR"); data && *data) {
    const std::string dir = std::string(data) + "/" + programName + "/Model";
    if (isDirectory(dir)) return dir;
  }
  return std::string(CORVENA_SOURCE_MESH_DIR) + "/" + programName + "/Model";
}

SceneConstants programScene(const ArmModel& model, const std::string& name) {
  SceneConstants scene = model.scene;
  if (!name.empty()) scene.title += " [" + name + "]";
  const std::string modelDir = resolveModelDirectory(model.arm.simulatorProgram);
  for (MeshSlot& mesh : scene.meshes) {
    const std::string prefix = "Model/";
    const std::string file = mesh.file.rfind(prefix, 0) == 0 ? mesh.file.substr(prefix.size()) : mesh.file;
    mesh.file = modelDir + "/" + file;
  }
  return scene;
}

}  // namespace corvena
