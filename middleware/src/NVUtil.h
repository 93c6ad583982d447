// Conversions between SDO name/value lists and properties or maps.
#ifndef CORVENA_RTM_NVUTIL_H
#define CORVENA_RTM_NVUTIL_H

#include <rtm/RTC.h>

#include <map>
#include <string>

namespace RTC {
namespace detail {
void appendString(SDOPackage::NVList& nv, const std::string& name, const std::string& value);
// Sets name to value, replacing an existing entry.
void setString(SDOPackage::NVList& nv, const std::string& name, const std::string& value);
// The string value of name ("" when absent or not a string).
std::string findString(const SDOPackage::NVList& nv, const std::string& name);
bool has(const SDOPackage::NVList& nv, const std::string& name);
void remove(SDOPackage::NVList& nv, const std::string& name);
// Every string entry (later entries win).
std::map<std::string, std::string> toMap(const SDOPackage::NVList& nv);
SDOPackage::NVList fromProperties(const coil::Properties& prop);
std::string newUUID();
}  // namespace detail
}  // namespace RTC

#endif
