// The SDO Configuration servant of a component: its configuration sets (on
// the component's ConfigAdmin), device profile, service profiles and
// organizations.
#ifndef CORVENA_RTM_SDOCONFIGURATION_H
#define CORVENA_RTM_SDOCONFIGURATION_H

#include <rtm/ConfigAdmin.h>
#include <rtm/RTC.h>
#include <rtm/ServantLifetime.h>

#include <mutex>
#include <string>

namespace RTC {
namespace detail {
// The text of a configuration value as tools send it: a string, or a
// number or boolean written as text. False for any other type.
bool anyToString(const CORBA::Any& value, std::string& out);
// A set's id, description and values (empty values included) as a
// properties node named after the set.
coil::Properties toProperties(const SDOPackage::ConfigurationSet& cs, bool& all_text);
void fromProperties(SDOPackage::ConfigurationSet& cs, const coil::Properties& set);

class SdoConfiguration : public virtual POA_SDOPackage::Configuration {
 public:
  // What peers may add (add_service_profile and add_organization refuse
  // more with InvalidParameter): service profiles, bytes of one
  // (encoded), organizations.
  static constexpr CORBA::ULong maxServiceProfiles = 64;
  static constexpr CORBA::ULong maxServiceProfileBytes = 8192;
  static constexpr CORBA::ULong maxOrganizations = 64;

  SdoConfiguration(ConfigAdmin& admin, coil::Properties& properties, std::recursive_mutex& mutex);
  ~SdoConfiguration() override;

  void _add_ref() override { lifetime_.add(); }
  void _remove_ref() override { lifetime_.remove(); }
  CORBA::ULong _refcount_value() override { return lifetime_.value(); }

  // Activates the servant in poa once; the reference (not duplicated).
  // NotAvailable once deactivated: the component is going away.
  SDOPackage::Configuration_ptr activate(PortableServer::POA_ptr poa);
  // Deactivates it for good and waits for running calls.
  void deactivate();

  // What the component's SDO operations report.
  SDOPackage::DeviceProfile* deviceProfile();
  SDOPackage::ServiceProfileList* serviceProfiles();
  // Nullptr when no profile has the id.
  SDOPackage::ServiceProfile* serviceProfile(const char* id);
  SDOPackage::OrganizationList* organizations();

  // SDOPackage::Configuration
  CORBA::Boolean set_device_profile(const SDOPackage::DeviceProfile& dProfile) override;
  CORBA::Boolean add_service_profile(const SDOPackage::ServiceProfile& sProfile) override;
  CORBA::Boolean add_organization(SDOPackage::Organization_ptr organization_object) override;
  CORBA::Boolean remove_service_profile(const char* id) override;
  CORBA::Boolean remove_organization(const char* organization_id) override;
  SDOPackage::ParameterList* get_configuration_parameters() override;
  SDOPackage::NVList* get_configuration_parameter_values() override;
  CORBA::Any* get_configuration_parameter_value(const char* name) override;
  CORBA::Boolean set_configuration_parameter(const char* name, const CORBA::Any& value) override;
  SDOPackage::ConfigurationSetList* get_configuration_sets() override;
  SDOPackage::ConfigurationSet* get_configuration_set(const char* config_id) override;
  CORBA::Boolean set_configuration_set_values(const SDOPackage::ConfigurationSet& configuration_set) override;
  SDOPackage::ConfigurationSet* get_active_configuration_set() override;
  CORBA::Boolean add_configuration_set(const SDOPackage::ConfigurationSet& configuration_set) override;
  CORBA::Boolean remove_configuration_set(const char* config_id) override;
  CORBA::Boolean activate_configuration_set(const char* config_id) override;

 private:
  ConfigAdmin& admin_;
  coil::Properties& properties_;
  std::recursive_mutex& ownerMutex_;

  std::mutex mutex_;
  bool haveDevice_ = false;
  SDOPackage::DeviceProfile device_;
  SDOPackage::ServiceProfileList services_;
  SDOPackage::OrganizationList organizations_;

  std::mutex activation_;
  bool closed_ = false;
  PortableServer::POA_var poa_;
  PortableServer::ObjectId_var oid_;
  SDOPackage::Configuration_var ref_;
  ServantLifetime lifetime_;
};
}  // namespace detail
}  // namespace RTC

#endif
