/*
 * Builds the property names that link service ports in a connector profile, and looks up which
 * provider a consumer should use. findProvider() tries the consumer's required key, whose value
 * normally names a provided key, and uses the old key form only when that mapping is absent.
 * classify() turns the text found into a result. All functions work on their arguments alone and
 * share no state.
 */
#include "ConnectorKeys.h"

#include <algorithm>
#include <cctype>

namespace RTC {
namespace detail {
namespace {
std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trimmed(const std::string& s) {
  std::string::size_type b = s.find_first_not_of(" \t");
  if (b == std::string::npos) {
    return std::string();
  }
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Nil words match in any case, so " NIL " gives Nil. Blank text gives Dangling, and other text is
// kept trimmed but with its case unchanged.
ProviderLookup classify(const std::string& key, const std::string& value) {
  ProviderLookup r;
  r.key = key;
  std::string v = trimmed(value);
  std::string l = lower(v);
  if (l == "nil" || l == "null") {
    r.kind = ProviderLookup::Nil;
  } else if (v.empty()) {
    r.kind = ProviderLookup::Dangling;
  } else {
    r.kind = ProviderLookup::Reference;
    r.value = v;
  }
  return r;
}
}  // namespace

std::string providedKey(const std::string& instance, const std::string& port, const std::string& type,
                        const std::string& iface) {
  return instance + ".port." + port + ".provided." + type + "." + iface;
}

std::string requiredKey(const std::string& instance, const std::string& port, const std::string& type,
                        const std::string& iface) {
  return instance + ".port." + port + ".required." + type + "." + iface;
}

std::string oldFormKey(const std::string& type, const std::string& iface) { return "port." + type + "." + iface; }

ProviderLookup findProvider(const std::map<std::string, std::string>& props, const std::string& instance,
                            const std::string& port, const std::string& type, const std::string& iface) {
  auto mapping = props.find(requiredKey(instance, port, type, iface));
  if (mapping != props.end()) {
    std::string target = trimmed(mapping->second);
    std::string l = lower(target);
    // Tested before the key lookup, so "nil" is never taken for the name of a provided key.
    if (l == "nil" || l == "null") {
      ProviderLookup r;
      r.kind = ProviderLookup::Nil;
      r.key = mapping->first;
      return r;
    }
    // A tool may also put the reference itself there.
    if (target.compare(0, 4, "IOR:") == 0 || target.compare(0, 9, "corbaloc:") == 0 ||
        target.compare(0, 10, "corbaname:") == 0) {
      return classify(mapping->first, target);
    }
    auto provided = props.find(target);
    // A broken mapping ends the search here and reports the missing name; the old form is not
    // tried.
    if (provided == props.end()) {
      ProviderLookup r;
      r.kind = ProviderLookup::Dangling;
      r.key = target;
      return r;
    }
    return classify(provided->first, provided->second);
  }
  auto old = props.find(oldFormKey(type, iface));
  if (old != props.end()) {
    return classify(old->first, old->second);
  }
  return ProviderLookup();
}

bool isStrict(const std::string& strictness) { return lower(trimmed(strictness)) == "strict"; }

bool isYes(const std::string& value) { return lower(trimmed(value)) == "yes"; }
}  // namespace detail
}  // namespace RTC
