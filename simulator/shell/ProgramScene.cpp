/*
 * Turns a model's scene into the one its program opens: the simulator name goes into the title and
 * every mesh path is rebased onto one Model folder. The folder is searched for from the working
 * directory outward, and a candidate wins only if it exists as a directory. The last candidate, in
 * the source tree, is returned unchecked, so callers can get a path that does not exist.
 */
#include "shell/ProgramScene.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#ifndef CORVENA_SOURCE_MESH_DIR
#define CORVENA_SOURCE_MESH_DIR "simulator/models/meshes"
#endif
// The installed data folder, relative to the installed programs' folder.
#ifndef CORVENA_DATA_FROM_BIN
#define CORVENA_DATA_FROM_BIN "../share/corvena"
#endif

namespace corvena {

namespace {
bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string runningExecutable() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
  // readlink adds no terminating zero, so the length is passed on; a result that fills the buffer
  // may be cut short and counts as unreadable.
  return n > 0 && n < static_cast<ssize_t>(sizeof path) ? std::string(path, static_cast<std::size_t>(n)) : "";
}

std::string resolveModelDirectory(const std::string& programName, const std::string& executable) {
  if (isDirectory("Model")) return "Model";
  if (const char* data = std::getenv("CORVENA_DATA_DIR"); data && *data) {
    const std::string dir = std::string(data) + "/" + programName + "/Model";
    if (isDirectory(dir)) return dir;
  }
  if (!executable.empty()) {
    // With the default data path, /opt/bin/sim and program "sim" give
    // /opt/share/corvena/sim/Model.
    const std::filesystem::path installed =
        (std::filesystem::path(executable).parent_path() / CORVENA_DATA_FROM_BIN / programName / "Model")
            .lexically_normal();
    if (isDirectory(installed.string())) return installed.string();
  }
  return std::string(CORVENA_SOURCE_MESH_DIR) + "/" + programName + "/Model";
}

SceneConstants programScene(const ArmModel& model, const std::string& name) {
  SceneConstants scene = model.scene;
  if (!name.empty()) scene.title += " [" + name + "]";
  const std::string modelDir = resolveModelDirectory(model.arm.simulatorProgram);
  for (MeshSlot& mesh : scene.meshes) {
    const std::string prefix = "Model/";
    // "Model/a.mqo" becomes modelDir + "/a.mqo"; a name without the prefix is kept whole.
    const std::string file = mesh.file.rfind(prefix, 0) == 0 ? mesh.file.substr(prefix.size()) : mesh.file;
    mesh.file = modelDir + "/" + file;
  }
  return scene;
}

}  // namespace corvena
