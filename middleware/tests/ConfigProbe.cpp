// A component with bound configuration parameters for the process tests.
// Its "probe" port offers Greeter; greet(what) answers with its parameters:
//   "held"      as the variables are now (no update),
//   "update"    after the component's own update(),
//   "executed"  as the last onExecute saw them (after the context's update),
//   "updates"   the parameter updates its listener heard, "set.param;...".
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include "Greeter.hh"

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Binds four variables of different types to configuration parameters and reports them as text
// over a CORBA port, so another process can see when a change takes effect. greet() hands its
// keyword to ConfigProbe::answer, which describes the variables, runs an update first, or returns
// what onExecute or the parameter listener recorded. Those two records are written and read under
// mutex_, since cycles and CORBA calls may run in different threads. ConfigProbeInit registers the
// factory through which the manager creates the component.
const char* const kProfile[] = {"implementation_id",
                                "ConfigProbe",
                                "type_name",
                                "ConfigProbe",
                                "description",
                                "Component with bound configuration parameters",
                                "version",
                                "1.0.0",
                                "vendor",
                                "Corvena",
                                "category",
                                "Test",
                                "activity_type",
                                "PERIODIC",
                                "kind",
                                "DataFlowComponent",
                                "max_instance",
                                "1",
                                "language",
                                "C++",
                                "lang_type",
                                "compile",
                                "conf.default.word",
                                "spec",
                                "conf.default.count",
                                "1",
                                "conf.__widget__.count",
                                "spin",
                                "conf.__constraints__.count",
                                "0<=x<=100",
                                ""};
}

// ProbeSVC needs only a reference to this class; greet(), which calls into it, is defined after
// the class is complete.
class ConfigProbe;

class ProbeSVC : public virtual POA_Greeter, public virtual PortableServer::RefCountServantBase {
 public:
  explicit ProbeSVC(ConfigProbe& owner) : owner_(owner) {}
  char* greet(const char* what) override;
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override { return a + b; }
  RTC::Time stamp() override { return RTC::Time{0, 0}; }
  void hold(CORBA::ULong) override {}

 private:
  // The servant is a member of this same owner, so the reference is valid as long as the servant
  // lives.
  ConfigProbe& owner_;
};

class ConfigProbe : public RTC::DataFlowComponentBase {
 public:
  // svc_ receives *this while the component is still under construction, which is fine because its
  // constructor only stores the reference.
  explicit ConfigProbe(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager), port_("probe"), svc_(*this) {}

  RTC::ReturnCode_t onInitialize() override {
    // The last argument applies only where neither the profile nor an option gives a value: word
    // starts as "spec" from the profile, while gains starts as "1,2" from here.
    bindParameter("word", word_, "none");
    bindParameter("count", count_, "0");
    bindParameter("gains", gains_, "1,2");
    bindParameter("enabled", enabled_, "false");
    addConfigurationParamListener(RTC::ON_UPDATE_CONFIG_PARAM, *this, &ConfigProbe::heard);
    port_.registerProvider("probe", "Greeter", svc_);
    addPort(port_);
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    executed_ = describe();
    return RTC::RTC_OK;
  }

  std::string answer(const std::string& what) {
    if (what == "update") {
      // Runs before the lock is taken: update() calls heard(), which locks mutex_ itself, and a
      // std::mutex must not be locked twice by one thread.
      m_configsets.update();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (what == "executed") {
      return executed_;
    }
    if (what == "updates") {
      return heard_;
    }
    // Reached for "held", for "update" and for every keyword not handled above.
    return describe();
  }

 private:
  void heard(const char* set, const char* param) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_ += std::string(set) + "." + param + ";";
  }

  std::string describe() const {
    std::ostringstream out;
    out << "word=" << word_ << " count=" << count_ << " gains=";
    for (size_t i = 0; i < gains_.size(); ++i) {
      // The comma goes before each item but the first, so {0.5, 4} prints as 0.5,4 and an empty
      // list as nothing.
      out << (i ? "," : "") << gains_[i];
    }
    out << " enabled=" << (enabled_ ? "yes" : "no");
    return out.str();
  }

  RTC::CorbaPort port_;
  ProbeSVC svc_;
  std::mutex mutex_;
  std::string word_;
  // The initial -1, like the true of enabled_, differs from the bound default, so a parameter that
  // was never updated would show as count=-1 or enabled=yes.
  int count_ = -1;
  std::vector<double> gains_;
  bool enabled_ = true;
  std::string executed_;
  std::string heard_;
};

// Null is treated as an empty keyword. The result is allocated with string_dup because the caller
// of a servant method takes over the returned string and frees it.
char* ProbeSVC::greet(const char* what) {
  return CORBA::string_dup(owner_.answer(what != nullptr ? what : "").c_str());
}

// C linkage keeps the symbol name unmangled, so the manager can look it up in the loaded module by
// the name the test passes to rtcd.
extern "C" void ConfigProbeInit(RTC::Manager* manager) {
  coil::Properties profile(kProfile);
  manager->registerFactory(profile, RTC::Create<ConfigProbe>, RTC::Delete<ConfigProbe>);
}
