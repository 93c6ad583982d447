// Two components with the parameters and sets of OpenRTM-aist's ConfigSample
// example, for rtctl's process tests:
//   ConfSample         this layer's own configuration interface (the active
//                      set stays active while values are set);
//   OpenRtmConfSample  a configuration interface that behaves as
//                      OpenRTM-aist 2.1's does: set_configuration_set_values
//                      (and add_configuration_set) leave no set active, so
//                      get_active_configuration_set raises NotAvailable
//                      until activate_configuration_set is called; values
//                      reach the component only when their set is
//                      activated; activating an unknown or hidden set, or an
//                      empty id, raises InvalidParameter.
// Both print "<instance>: in effect: int_param0=.. int_param1=.. str_param0=.."
// on standard output whenever an execution cycle finds their variables
// changed, so a test sees what the component took.
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Profile of `type`, with the sets "default" and "mode1".
std::vector<const char*> profile(const char* type) {
  // Keys and values alternate, so a new entry must go in as a pair. A key such as
  // conf.mode1.int_param0 gives parameter int_param0 of set mode1. Only the pointer `type` is
  // stored, twice, so its string must outlive the vector.
  return {"implementation_id",
          type,
          "type_name",
          type,
          "description",
          "Configuration sets for rtctl's tests",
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
          "conf.default.int_param0",
          "0",
          "conf.default.int_param1",
          "1",
          "conf.default.str_param0",
          "hello",
          "conf.mode1.int_param0",
          "10",
          "conf.mode1.int_param1",
          "11",
          "conf.mode1.str_param0",
          "mode1",
          ""};
}

// The extracted pointer still belongs to the Any, so the text is copied on return. An Any that
// holds another type than a string takes the fallback literal instead of raising an error.
std::string text(const CORBA::Any& value) {
  const char* s = nullptr;
  return (value >>= s) && s != nullptr ? s : "";
}

// Set `id` of the sets, as the SDO type.
SDOPackage::ConfigurationSet toSet(const std::string& id, const std::vector<std::pair<std::string, std::string>>& v) {
  SDOPackage::ConfigurationSet cs;
  // A CORBA string member takes ownership of the char* assigned to it, hence the string_dup here
  // and for each name below.
  cs.id = CORBA::string_dup(id.c_str());
  cs.description = CORBA::string_dup("");
  cs.configuration_data.length(static_cast<CORBA::ULong>(v.size()));
  for (CORBA::ULong i = 0; i < v.size(); ++i) {
    cs.configuration_data[i].name = CORBA::string_dup(v[i].first.c_str());
    // Inserting a const char* copies the text into the Any, so the result stays valid after the
    // caller releases its lock and the stored values change.
    cs.configuration_data[i].value <<= v[i].second.c_str();
  }
  return cs;
}

// The configuration interface as OpenRTM-aist 2.1 serves it; values go to
// the component's admin when their set is activated.
class OpenRtmConfiguration : public virtual POA_SDOPackage::Configuration,
                             public virtual PortableServer::RefCountServantBase {
 public:
  using Values = std::vector<std::pair<std::string, std::string>>;

  // Copies the admin's sets once. From then on this object keeps its own values, and the admin
  // sees changes only through activate_configuration_set. The admin is held by reference and must
  // outlive this servant.
  explicit OpenRtmConfiguration(RTC::ConfigAdmin& admin) : admin_(admin) {
    for (const coil::Properties& set : admin.configurationSets()) {
      Values& v = slot(set.getName());
      for (const std::string& name : set.propertyNames()) {
        v.emplace_back(name, set.getProperty(name));
      }
    }
  }

  SDOPackage::ConfigurationSetList* get_configuration_sets() override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto* list = new SDOPackage::ConfigurationSetList();
    list->length(static_cast<CORBA::ULong>(order_.size()));
    // slot() enters an id in order_ and sets_ together and nothing removes one, so the lookup by
    // id here finds an existing entry.
    for (CORBA::ULong i = 0; i < order_.size(); ++i) {
      (*list)[i] = toSet(order_[i], sets_[order_[i]]);
    }
    return list;
  }
  SDOPackage::ConfigurationSet* get_configuration_set(const char* id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // find() rather than operator[], which would add an empty set for an unknown id.
    auto it = sets_.find(id);
    if (it == sets_.end()) {
      throw SDOPackage::InvalidParameter("no such configuration set");
    }
    return new SDOPackage::ConfigurationSet(toSet(id, it->second));
  }
  // Merges instead of replacing: with default at 0, 1, hello, a call that carries only
  // int_param1=777 leaves 0, 777, hello. An unknown id creates a new set. The active mark is
  // dropped even when the changed set is not the active one, and the component's variables are not
  // touched.
  CORBA::Boolean set_configuration_set_values(const SDOPackage::ConfigurationSet& cs) override {
    const std::string id(cs.id);
    if (id.empty()) {
      throw SDOPackage::InvalidParameter("ID is empty.");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    merge(slot(id), cs.configuration_data);
    active_ = false;
    return true;
  }
  SDOPackage::ConfigurationSet* get_active_configuration_set() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // activeId_ keeps the last activated id after a change, so the flag alone tells whether a set
    // is active.
    if (!active_) {
      throw SDOPackage::NotAvailable("");
    }
    return new SDOPackage::ConfigurationSet(toSet(activeId_, sets_[activeId_]));
  }
  CORBA::Boolean add_configuration_set(const SDOPackage::ConfigurationSet& cs) override {
    const std::string id(cs.id);
    std::lock_guard<std::mutex> lock(mutex_);
    // The check and the insertion share one lock, so two calls adding the same id cannot both
    // succeed. A refused call leaves the active mark as it was.
    if (id.empty() || sets_.count(id) != 0) {
      return false;
    }
    merge(slot(id), cs.configuration_data);
    active_ = false;
    return true;
  }
  CORBA::Boolean remove_configuration_set(const char*) override { return false; }
  // Marks the set active and copies its values under the lock, then hands them to the admin. An
  // unknown id is refused before anything changes, so the set active until then stays so.
  CORBA::Boolean activate_configuration_set(const char* id) override {
    const std::string wanted(id);
    if (wanted.empty()) {
      throw SDOPackage::InvalidParameter("ID is empty.");
    }
    // Declared outside the inner block so that the copy outlives the lock: the calls into the
    // admin below run without holding mutex_.
    Values values;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Reading wanted[0] relies on the check for an empty id above.
      if (wanted[0] == '_' || sets_.count(wanted) == 0) {
        throw SDOPackage::InvalidParameter("Configuration::activate_configuration_set()");
      }
      activeId_ = wanted;
      active_ = true;
      values = sets_[wanted];
    }
    coil::Properties set(wanted.c_str(), "");
    for (const auto& [name, value] : values) {
      set.setProperty(name, value);
    }
    // The values go in before the activation, so the set that is activated already carries the
    // merged ones.
    admin_.setConfigurationSetValues(set);
    admin_.activateConfigurationSet(wanted.c_str());
    return true;
  }

  // Nothing else of the interface is used by the tests.
  CORBA::Boolean set_device_profile(const SDOPackage::DeviceProfile&) override { return false; }
  CORBA::Boolean add_service_profile(const SDOPackage::ServiceProfile&) override { return false; }
  CORBA::Boolean add_organization(SDOPackage::Organization_ptr) override { return false; }
  CORBA::Boolean remove_service_profile(const char*) override { return false; }
  CORBA::Boolean remove_organization(const char*) override { return false; }
  // A CORBA operation may not return a null pointer for a sequence, so this one and the next
  // return new empty lists, which the caller owns.
  SDOPackage::ParameterList* get_configuration_parameters() override { return new SDOPackage::ParameterList(); }
  SDOPackage::NVList* get_configuration_parameter_values() override { return new SDOPackage::NVList(); }
  CORBA::Any* get_configuration_parameter_value(const char*) override { throw SDOPackage::InvalidParameter(""); }
  CORBA::Boolean set_configuration_parameter(const char*, const CORBA::Any&) override { return false; }

 private:
  // Finds or creates the values of `id`. Callers hold mutex_, except the constructor, which runs
  // before the object is shared. The reference stays valid when other sets are added, because a
  // map does not move its entries.
  Values& slot(const std::string& id) {
    if (sets_.count(id) == 0) {
      order_.push_back(id);
    }
    return sets_[id];
  }
  // Overwrites a known parameter in place and appends an unknown one, so the listing order is
  // kept: a=1, b=2 merged with b=5, c=3 gives a=1, b=5, c=3. A name repeated in `data` ends with
  // its last value.
  static void merge(Values& into, const SDOPackage::NVList& data) {
    for (CORBA::ULong i = 0; i < data.length(); ++i) {
      const std::string name(data[i].name);
      bool found = false;
      for (auto& [n, v] : into) {
        if (n == name) {
          v = text(data[i].value);
          found = true;
        }
      }
      if (!found) {
        into.emplace_back(name, text(data[i].value));
      }
    }
  }

  RTC::ConfigAdmin& admin_;
  // Guards order_, sets_, activeId_ and active_, which remote calls may reach from several
  // threads.
  std::mutex mutex_;
  // Ids in the order they were added; the map alone would list them sorted by name.
  std::vector<std::string> order_;
  std::map<std::string, Values> sets_;
  std::string activeId_ = "default";
  bool active_ = true;
};

class ConfSample : public RTC::DataFlowComponentBase {
 public:
  ConfSample(RTC::Manager* manager, bool openRtm) : RTC::DataFlowComponentBase(manager), openRtm_(openRtm) {}

  RTC::ReturnCode_t onInitialize() override {
    // Binding ties each member to the parameter of that name, so an activated set shows up in the
    // variables that onExecute prints. The defaults equal those of the profile's default set.
    bindParameter("int_param0", int0_, "0");
    bindParameter("int_param1", int1_, "1");
    bindParameter("str_param0", str0_, "hello");
    if (openRtm_) {
      auto* servant = new OpenRtmConfiguration(m_configsets);
      PortableServer::POA_var poa = RTC::Manager::instance().getPOA();
      oid_ = poa->activate_object(servant);
      // The reference is made once and kept in ref_, and get_configuration hands out duplicates of
      // it.
      CORBA::Object_var obj = poa->id_to_reference(oid_.in());
      ref_ = SDOPackage::Configuration::_narrow(obj.in());
      servant->_remove_ref();  // the POA holds it now
    }
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t onFinalize() override {
    // The id is still null if onInitialize did not get as far as activating the servant, and then
    // there is nothing to deactivate.
    if (openRtm_ && oid_.operator->() != nullptr) {
      RTC::Manager::instance().getPOA()->deactivate_object(oid_.in());
    }
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    std::ostringstream now;
    now << "int_param0=" << int0_ << " int_param1=" << int1_ << " str_param0=" << str0_;
    // Compares the whole line with the last one printed, so a cycle without a change prints
    // nothing. std::endl flushes, which lets a test that reads the redirected output see the line
    // at once.
    if (now.str() != shown_) {
      shown_ = now.str();
      std::cout << getInstanceName() << ": in effect: " << shown_ << std::endl;
    }
    return RTC::RTC_OK;
  }

  SDOPackage::Configuration_ptr get_configuration() override {
    if (!openRtm_) {
      return RTC::DataFlowComponentBase::get_configuration();
    }
    // The caller releases the reference it gets, so it must be a duplicate; ref_ keeps its own.
    return SDOPackage::Configuration::_duplicate(ref_.in());
  }

 private:
  const bool openRtm_;
  int int0_ = 0;
  int int1_ = 0;
  std::string str0_;
  std::string shown_;
  PortableServer::ObjectId_var oid_;
  SDOPackage::Configuration_var ref_;
};

// The factory function receives only the manager, so the choice of interface is fixed as a
// template argument, giving one function per component type.
template <bool OpenRtm>
RTC::RTObject_impl* create(RTC::Manager* manager) {
  return new ConfSample(manager, OpenRtm);
}
void destroy(RTC::RTObject_impl* rtc) { delete rtc; }

void registerType(RTC::Manager* manager, const char* type, RTC::RtcNewFunc create) {
  const std::vector<const char*> table = profile(type);
  coil::Properties p(table.data());
  manager->registerFactory(p, create, destroy);
}
}  // namespace

extern "C" void ConfSampleInit(RTC::Manager* manager) {
  registerType(manager, "ConfSample", create<false>);
  registerType(manager, "OpenRtmConfSample", create<true>);
}
