// What the data-port process tests share: SeqProducer and SeqConsumer (or
// other modules) in rtcd processes registered in a private omniNames, the
// lines they print, and an InPortCdr object of the test's own.
#pragma once

#include "ManagerFixture.h"

#include "DataPort.hh"
#include "RTC.hh"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace mwtest {
inline RTC::ConnectorProfile profileFor(const std::vector<RTC::PortService_ptr>& ports, const Props& props) {
  return connectorProfile(ports, "dataport-test", props);
}

// The first value number k of each consumer line "...: <stamp> [k, k + 0.25, ...]".
inline std::vector<int> receivedNumbers(const std::string& out) {
  std::vector<int> ks;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t open = line.find('[');
    if (line.compare(0, 14, "SeqConsumer0: ") != 0 || open == std::string::npos) {
      continue;
    }
    ks.push_back(std::atoi(line.c_str() + open + 1));
  }
  return ks;
}

// Lines "write <k> <true|false> ..." the producer printed.
inline int writeLines(const std::string& out, const std::string& with = "") {
  int n = 0;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "write ") == 0 && (with.empty() || line.find(with) != std::string::npos)) {
      ++n;
    }
  }
  return n;
}

// The test's own InPortCdr object: keeps every byte string put into it.
class Probe : public virtual POA_OpenRTM::InPortCdr {
 public:
  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.emplace_back(reinterpret_cast<const char*>(data.get_buffer()), data.length());
    return OpenRTM::PORT_OK;
  }
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> received_;
};

class DataPorts : public ManagerTest {
 protected:
  static void SetUpTestSuite() {
    // The test's ORB serves the probe on loopback only.
    int argc = 3;
    static char a0[] = "mw_dataport_test";
    static char a1[] = "-ORBendPoint";
    static char a2[] = "giop:tcp:127.0.0.1:";
    static char* argv[] = {a0, a1, a2, nullptr};
    CORBA::ORB_init(argc, argv);
  }

  Process& startManager(const std::string& module, const std::string& component, const std::string& rate,
                        const Props& extra = {}) {
    std::vector<std::string> args = managerArgs(module + ".so", component);
    args.insert(args.end(), {"-o", "exec_cxt.periodic.rate:" + rate});
    for (const auto& kv : extra) {
      args.push_back("-o");
      args.push_back(kv.first + ":" + kv.second);
    }
    return start("rtcd", args, module);
  }

  RTC::RTObject_ptr component(const std::string& instance) {
    RTC::RTObject_ptr rtc = waitForComponent(*names_, rtcName(instance));
    EXPECT_FALSE(CORBA::is_nil(rtc)) << instance << " never registered";
    return rtc;
  }

  // Producer (count values, 0: no end, at 100 Hz) and consumer (200 Hz).
  void startPair(int count) {
    producer_ =
        &startManager("SeqProducer", "SeqProducer", "100",
                      {{"Example.SeqProducer.verbose", "YES"}, {"Example.SeqProducer.count", std::to_string(count)}});
    consumer_ = &startManager("SeqConsumer", "SeqConsumer", "200");
    prod_ = component("SeqProducer0");
    cons_ = component("SeqConsumer0");
    ASSERT_FALSE(CORBA::is_nil(prod_.in()));
    ASSERT_FALSE(CORBA::is_nil(cons_.in()));
    out_ = findPort(prod_.in(), "out");
    in_ = findPort(cons_.in(), "in");
    ASSERT_FALSE(CORBA::is_nil(out_.in()));
    ASSERT_FALSE(CORBA::is_nil(in_.in()));
  }

  Process* producer_ = nullptr;
  Process* consumer_ = nullptr;
  RTC::RTObject_var prod_;
  RTC::RTObject_var cons_;
  RTC::PortService_var out_;
  RTC::PortService_var in_;
};
}  // namespace mwtest
