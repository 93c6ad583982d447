// Simulator programs in a throw-away folder tree, for the end-to-end tests and benchmarks.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corvena/testsupport/Support.h"

namespace corvena {

namespace fs = std::filesystem;
using testsupport::Logs;
using testsupport::Process;
using testsupport::programPath;
using testsupport::readFile;

// A temporary folder tree: <root>/a/b is the working directory, so that
// ../../Info.dat is <root>/Info.dat; <root>/rt is the channel directory.
class Sandbox {
 public:
  Sandbox() : dir_("corvena-simtest"), root_(dir_.path()) {
    fs::create_directories(root_ / "a" / "b");
    fs::create_directory(root_ / "rt");
    fs::permissions(root_ / "rt", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("CORVENA_RUNTIME_DIR", (root_ / "rt").c_str(), 1);
  }
  fs::path root() const { return root_; }
  fs::path cwd() const { return root_ / "a" / "b"; }
  fs::path statusFile() const { return root_ / "Info.dat"; }

  // A program of the build started in cwd(); its output in root()/out-N and root()/err-N.
  Process start(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, const std::vector<std::string>& unset = {}) {
    const std::string n = std::to_string(started_++);
    return Process(programPath(program), args, cwd(), Logs{root_ / ("out-" + n), root_ / ("err-" + n)}, env, unset);
  }

 private:
  testsupport::TempDir dir_;
  fs::path root_;
  int started_ = 0;
};

}  // namespace corvena
