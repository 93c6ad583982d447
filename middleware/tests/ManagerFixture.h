// What the middleware's process tests share: connector properties as a tool
// writes and reads them, and a private naming service with the manager
// processes a test starts registered in it.
#pragma once

#include "corvena/testsupport/Rtc.h"

#include "RTC.hh"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mwtest {
using namespace corvena::testsupport;

inline void addString(SDOPackage::NVList& nv, const std::string& name, const std::string& value) {
  CORBA::ULong n = nv.length();
  nv.length(n + 1);
  nv[n].name = CORBA::string_dup(name.c_str());
  nv[n].value <<= value.c_str();
}

// The string under name; empty (and *found false) when there is none.
inline std::string findString(const SDOPackage::NVList& nv, const std::string& name, bool* found = nullptr) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    const char* s = nullptr;
    if (name == static_cast<const char*>(nv[i].name) && (nv[i].value >>= s)) {
      if (found != nullptr) {
        *found = true;
      }
      return s;
    }
  }
  if (found != nullptr) {
    *found = false;
  }
  return std::string();
}

using Props = std::vector<std::pair<std::string, std::string>>;

// What OpenRTM-aist's tools add to a connection; service ports ignore it.
inline const Props& toolProps() {
  static const Props props{{"dataport.dataflow_type", "push"}, {"dataport.interface_type", "corba_cdr"}};
  return props;
}

// A connector profile over ports (no id yet) with props as strings.
inline RTC::ConnectorProfile connectorProfile(const std::vector<RTC::PortService_ptr>& ports, const std::string& name,
                                              const Props& props) {
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup(name.c_str());
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(static_cast<CORBA::ULong>(ports.size()));
  for (CORBA::ULong i = 0; i < ports.size(); ++i) {
    prof.ports[i] = RTC::PortService::_duplicate(ports[i]);
  }
  for (const auto& kv : props) {
    addString(prof.properties, kv.first, kv.second);
  }
  return prof;
}

// The naming-service name of a component instance on this host.
inline std::string rtcName(const std::string& instance) { return hostName() + ".host_cxt/" + instance + ".rtc"; }

// A naming service per test and the processes the test starts, stopped
// before the naming service.
class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { names_.reset(new NameService()); }

  void TearDown() override {
    procs_.clear();
    names_.reset();
  }

  // Settings of a manager on the test's naming service, on loopback.
  std::vector<std::string> namingArgs() const {
    return {"-o", "corba.nameservers:" + names_->address(), "-o", "corba.endpoints:127.0.0.1"};
  }

  // namingArgs, then modules (a list of .so files) loaded from the build
  // and components created at start.
  std::vector<std::string> managerArgs(const std::string& modules, const std::string& components) const {
    std::vector<std::string> args = namingArgs();
    args.insert(args.end(), {"-o", "manager.modules.load_path:" + binDir(), "-o", "manager.modules.preload:" + modules,
                             "-o", "manager.components.precreate:" + components});
    return args;
  }

  // A program of the build with args in the test's folder; its output goes
  // to the file log there.
  Process& start(const std::string& program, const std::vector<std::string>& args, const std::string& log) {
    procs_.emplace_back(new Process(programPath(program), args, dir_.path(), dir_.file(log)));
    return *procs_.back();
  }

  TempDir dir_;
  std::unique_ptr<NameService> names_;
  std::vector<std::unique_ptr<Process>> procs_;
};
}  // namespace mwtest
