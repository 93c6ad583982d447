/*
 * Brings up the processes a test needs and connects to them as a client. The Session constructor
 * composes the manager's -o settings, starts the component process, polls the session's naming
 * service until the instance is found, and then connects the manipulator that target() hands out.
 * simulator() and launch() add further processes to the running session. The component and the
 * simulator are both given the same CORVENA_RUNTIME_DIR, the session's folder.
 */
#include "ComponentSession.h"

#include <link/Channel.h>

#include <filesystem>
#include <stdexcept>

namespace corvena::testing {

namespace {
// -o for the naming service, loopback, no log file, then each of `more`.
std::vector<std::string> managerOptions(const std::string& nameserver, const std::vector<std::string>& more) {
  std::vector<std::string> args;
  for (const std::string& o :
       {"corba.nameservers:" + nameserver, std::string("corba.endpoints:127.0.0.1"), std::string("logger.enable:NO")}) {
    args.push_back("-o");
    args.push_back(o);
  }
  for (const std::string& o : more) {
    args.push_back("-o");
    args.push_back(o);
  }
  return args;
}
}  // namespace

Session::Session(CORBA::ORB_ptr orb, const component::ModelDescription& model, Host host,
                 const std::vector<const component::ModelDescription*>& alsoLoaded,
                 const std::vector<std::string>& options)
    : orb_(CORBA::ORB::_duplicate(orb)), model_(model), names_(orb) {
  std::string program;
  std::vector<std::string> args;
  if (host == Host::standalone) {
    program = binDir() + "/" + model.arm.componentType + "Comp";
  } else {
    // Both lists keep the same order with the model's own type first: types A and B give
    // "A.so,B.so" to preload and "A,B" to precreate.
    std::string modules = std::string(model.arm.componentType) + ".so", components = model.arm.componentType;
    for (const component::ModelDescription* m : alsoLoaded) {
      modules += std::string(",") + m->arm.componentType + ".so";
      components += std::string(",") + m->arm.componentType;
    }
    program = binDir() + "/rtcd";
    args = {"-o", "manager.modules.load_path:" + binDir(),     "-o", "manager.modules.preload:" + modules,
            "-o", "manager.components.precreate:" + components};
  }
  for (const std::string& o : managerOptions(names_.address(), options)) {
    args.push_back(o);
  }
  component_ = std::make_unique<Process>(program, args, root_.workDir(), Logs::merged(root_.root() + "/component.log"),
                                         Process::Env{{"CORVENA_RUNTIME_DIR", root_.root()}},
                                         std::vector<std::string>{"DISPLAY"});
  const std::string instance = std::string(model.arm.componentType) + "0";
  std::string error;
  const bool found = waitFor(
      [&] {
        // A process that has exited also ends the wait with true, so a crash at start does not
        // cost the full 60 s. The nil check on rtc_ after the wait is what tells this case from
        // success.
        if (!component_->running()) {
          return true;
        }
        try {
          rtc_ = client::findComponent(orb, names_.address(), instance, &path_);
          return true;
        } catch (const client::NotFound& e) {
          error = e.what();
          return false;
        }
      },
      60);
  if (!found || CORBA::is_nil(rtc_)) {
    throw std::runtime_error("component did not come up: " + error + "\n" + component_->out());
  }
  // The path is set after this assignment because the assignment replaces the whole of arm_.
  arm_ = client::connectManipulator(orb, rtc_, "test");
  arm_.path = path_;
}

// Members go in reverse order of declaration, so the component's Process is destroyed before the
// naming service and the folder it uses.
Session::~Session() = default;

std::unique_ptr<Process> Session::simulator(const std::string& program, bool paced,
                                            const std::vector<std::string>& extra,
                                            const component::ModelDescription* other) {
  std::filesystem::create_directories(root_.root() + "/s/t");
  std::vector<std::string> args{"--headless"};
  if (!paced) {
    args.push_back("--unpaced");
  }
  args.insert(args.end(), extra.begin(), extra.end());
  std::string channel = (other ? *other : model_).arm.channelName;
  // A --name argument changes the channel that is probed: {"--name", "b"} on channel X gives X.b.
  // Writing the bound as i + 1 keeps extra[i + 1] in range and lets an empty list skip the loop.
  for (std::size_t i = 0; i + 1 < extra.size(); ++i) {
    if (extra[i] == "--name") {
      channel += "." + extra[i + 1];
    }
  }
  auto sim = std::make_unique<Process>(
      binDir() + "/" + program, args, root_.root() + "/s/t", Logs::merged(root_.root() + "/" + program + ".log"),
      Process::Env{{"CORVENA_RUNTIME_DIR", root_.root()}}, std::vector<std::string>{"DISPLAY"});
  // Ready means that a command is delivered on the channel, not just that the process exists. An
  // early exit ends the wait too, hence the second running() check below.
  const bool up = waitFor([&] { return !sim->running() || deliver(channel, "104") == Delivery::delivered; }, 60);
  if (!up || !sim->running()) {
    throw std::runtime_error("simulator did not come up:\n" + sim->out());
  }
  return sim;
}

std::unique_ptr<Process> Session::launch(const std::string& program, const std::string& log,
                                         const std::vector<std::string>& options) {
  return std::make_unique<Process>(binDir() + "/" + program, managerOptions(names_.address(), options), root_.root(),
                                   Logs::merged(root_.root() + "/" + log), Process::Env{},
                                   std::vector<std::string>{"DISPLAY"});
}

RTC::RTObject_ptr Session::waitForComponent(const std::string& instance, Process& host) {
  RTC::RTObject_var rtc;
  waitFor(
      [&] {
        // The lookup comes before the check on the host, so a component that is already bound is
        // found whatever the host's state.
        try {
          rtc = client::findComponent(orb_, names_.address(), instance, nullptr);
          return true;
        } catch (const client::NotFound&) {
          return !host.running();
        }
      },
      60);
  // Ownership of the reference passes to the caller, who should hold it in a _var.
  return rtc._retn();
}

}  // namespace corvena::testing
