// One component process in a fresh folder with its own naming service,
// connected as a plain client; optionally the real simulator beside it.
#pragma once

#include <memory>
#include <string>

#include "corvena/Manipulator.h"
#include "corvena/testsupport/Rtc.h"
#include "ServiceChecks.h"

namespace corvena::testing {

using testsupport::binDir;
using testsupport::Logs;
using testsupport::NameService;
using testsupport::Process;
using testsupport::waitFor;

enum class Host { standalone, daemon };

// A naming service and one component process in a fresh folder.
class Session {
 public:
  // With Host::daemon, `alsoLoaded` modules are loaded and created in the same manager.
  // `options` are more "key:value" settings, each given with -o.
  Session(CORBA::ORB_ptr orb, const component::ModelDescription& model, Host host = Host::standalone,
          const std::vector<const component::ModelDescription*>& alsoLoaded = {},
          const std::vector<std::string>& options = {});
  ~Session();

  Target target() { return {arm_.common.in(), arm_.middle.in(), model_}; }
  TempRoot& root() { return root_; }
  RTC::RTObject_ptr rtc() { return rtc_.in(); }
  const std::string& path() const { return path_; }
  const std::string nameserver() const { return names_.address(); }
  std::string componentLog() { return component_->out(); }
  CORBA::Object_ptr commonProvider() { return arm_.common.in(); }
  CORBA::Object_ptr middleProvider() { return arm_.middle.in(); }

  std::unique_ptr<StandInSimulator> standIn() {
    return std::make_unique<StandInSimulator>(model_.arm.channelName, model_.arm.statusLine2Count, root_.statusFile());
  }

  // The real headless simulator of the model (or of `other`), from root/s/t
  // (unpaced unless `paced`), with `extra` arguments.
  std::unique_ptr<Process> simulator(const std::string& program, bool paced = false,
                                     const std::vector<std::string>& extra = {},
                                     const component::ModelDescription* other = nullptr);
  pid_t componentPid() const { return component_->pid(); }

  // Another component launcher of the build (e.g. "SeqConsumerComp") in its
  // own manager, bound in this session's naming service and on loopback, run
  // from root() with its output merged in root()/<log>. `options` are more
  // "key:value" settings, each given with -o.
  std::unique_ptr<Process> launch(const std::string& program, const std::string& log,
                                  const std::vector<std::string>& options = {});
  // The component bound as `instance` in this session's naming service, once
  // it appears (60 s at most, less once `host` no longer runs); nil if it never does.
  RTC::RTObject_ptr waitForComponent(const std::string& instance, Process& host);

 private:
  CORBA::ORB_var orb_;
  const component::ModelDescription& model_;
  TempRoot root_;
  NameService names_;
  std::unique_ptr<Process> component_;
  RTC::RTObject_var rtc_;
  std::string path_;
  client::Manipulator arm_;
};

}  // namespace corvena::testing
