// Property keys by which service ports publish providers and consumers find
// them in a connector profile. Pure string logic.
#ifndef CORVENA_RTM_CONNECTORKEYS_H
#define CORVENA_RTM_CONNECTORKEYS_H

#include <map>
#include <string>

namespace RTC {
namespace detail {
// "<instance>.port.<port>.provided.<type>.<interface>"
std::string providedKey(const std::string& instance, const std::string& port, const std::string& type,
                        const std::string& iface);
// "<instance>.port.<port>.required.<type>.<interface>"
std::string requiredKey(const std::string& instance, const std::string& port, const std::string& type,
                        const std::string& iface);
// "port.<type>.<interface>"
std::string oldFormKey(const std::string& type, const std::string& iface);

struct ProviderLookup {
  enum Kind {
    NotFound,   // no key for this consumer
    Nil,        // "nil" or "null": accepted, nothing to set
    Reference,  // value holds a stringified reference
    Dangling    // an explicit mapping names a key that holds nothing
  };
  Kind kind = NotFound;
  std::string value;
  std::string key;  // the key the value came from
};

// Finds the provider for a consumer: the explicit mapping first (its
// value is the name of a provided key), then the old form.
ProviderLookup findProvider(const std::map<std::string, std::string>& props, const std::string& instance,
                            const std::string& port, const std::string& type, const std::string& iface);

// True when strictness is "strict" (case-insensitive).
bool isStrict(const std::string& strictness);
// True for "YES" (case-insensitive).
bool isYes(const std::string& value);
}  // namespace detail
}  // namespace RTC

#endif
