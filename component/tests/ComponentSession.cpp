#include "ComponentSession.h"

#include <link/Channel.h>

#include <filesystem>
#include <stdexcept>

namespace corvena::testing {

Session::Session(CORBA::ORB_ptr orb, const component::ModelDescription& model, Host host,
                 const std::vector<const component::ModelDescription*>& alsoLoaded)
    : model_(model), names_(root_.root()) {
  const std::string ns = "corba.nameservers:" + names_.address();
  std::vector<std::string> argv;
  if (host == Host::standalone) {
    argv = {binDir() + "/" + model.typeName + "Comp"};
  } else {
    std::string modules = std::string(model.typeName) + ".so", components = model.typeName;
    for (const component::ModelDescription* m : alsoLoaded) {
      modules += std::string(",") + m->typeName + ".so";
      components += std::string(",") + m->typeName;
    }
    argv = {binDir() + "/rtcd",
            "-o", "manager.modules.load_path:" + binDir(),
            "-o", "manager.modules.preload:" + modules,
            "-o", "manager.components.precreate:" + components};
  }
  for (const std::string& o : {ns, std::string("corba.endpoints:127.0.0.1"), std::string("logger.enable:NO")}) {
    argv.push_back("-o");
    argv.push_back(o);
  }
  component_ = std::make_unique<ChildProcess>(argv, root_.workDir(), root_.root() + "/component.log",
                                              std::map<std::string, std::string>{{"CORVENA_RUNTIME_DIR", root_.root()}});
  const std::string instance = std::string(model.typeName) + "0";
  std::string error;
  const bool found = waitFor(
      [&] {
        if (!component_->running()) {
          return true;
        }
        try {
          rtc_ = manipctl::findComponent(orb, names_.address(), instance, &path_);
          return true;
        } catch (const manipctl::NotFound& e) {
          error = e.what();
          return false;
        }
      },
      60);
  if (!found || CORBA::is_nil(rtc_)) {
    throw std::runtime_error("component did not come up: " + error + "\n" + component_->log());
  }
  common_ = std::make_unique<manipctl::ProviderConnection>(orb, rtc_, "ManipulatorCommonInterface_Common", "test");
  middle_ = std::make_unique<manipctl::ProviderConnection>(orb, rtc_, "ManipulatorCommonInterface_Middle", "test");
  commonRef_ = ManipulatorCommonInterface_Common::_narrow(common_->provider());
  middleRef_ = ManipulatorCommonInterface_Middle::_narrow(middle_->provider());
}

Session::~Session() = default;

std::unique_ptr<ChildProcess> Session::simulator(const std::string& program) {
  std::filesystem::create_directories(root_.root() + "/s/t");
  auto sim = std::make_unique<ChildProcess>(
      std::vector<std::string>{binDir() + "/" + program, "--headless", "--unpaced"}, root_.root() + "/s/t",
      root_.root() + "/simulator.log", std::map<std::string, std::string>{{"CORVENA_RUNTIME_DIR", root_.root()}});
  const bool up = waitFor([&] { return !sim->running() || deliver(model_.className, "104") == Delivery::delivered; }, 60);
  if (!up || !sim->running()) {
    throw std::runtime_error("simulator did not come up:\n" + sim->log());
  }
  return sim;
}

}  // namespace corvena::testing
