/*
 * Keeps named sets of configuration values in a coil::Properties tree and copies the chosen set
 * into bound variables. New values are checked for conversion and size before they are stored.
 * Storing into the active set, or activating a set, only raises a flag; a later update() writes
 * the variables through apply(). Methods that touch sets or bindings work under one recursive
 * mutex, collect Events meanwhile, and pass them to fire() once their own lock is released.
 * Listener lists have a separate mutex, which is not held during callbacks.
 */
#include <rtm/ConfigAdmin.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <utility>

namespace RTC {
const char* ConfigurationParamListener::toString(ConfigurationParamListenerType type) {
  return type == ON_UPDATE_CONFIG_PARAM ? "ON_UPDATE_CONFIG_PARAM" : "";
}
ConfigurationParamListener::~ConfigurationParamListener() = default;

const char* ConfigurationSetListener::toString(ConfigurationSetListenerType type) {
  switch (type) {
    case ON_SET_CONFIG_SET:
      return "ON_SET_CONFIG_SET";
    case ON_ADD_CONFIG_SET:
      return "ON_ADD_CONFIG_SET";
    default:
      return "";
  }
}
ConfigurationSetListener::~ConfigurationSetListener() = default;

const char* ConfigurationSetNameListener::toString(ConfigurationSetNameListenerType type) {
  switch (type) {
    case ON_UPDATE_CONFIG_SET:
      return "ON_UPDATE_CONFIG_SET";
    case ON_REMOVE_CONFIG_SET:
      return "ON_REMOVE_CONFIG_SET";
    case ON_ACTIVATE_CONFIG_SET:
      return "ON_ACTIVATE_CONFIG_SET";
    default:
      return "";
  }
}
ConfigurationSetNameListener::~ConfigurationSetNameListener() = default;

namespace detail {
// Listeners of one event type, called in the order they were added. The list does not look for
// duplicates, so a listener added twice is called twice and needs two removals.
template <class L>
struct ListenerList {
  // The flag is autoclean: true means the list owns the listener and deletes it on removal or when
  // the list itself is destroyed.
  std::vector<std::pair<L*, bool>> items;

  void add(L* l, bool autoclean) {
    if (l != nullptr) {
      items.emplace_back(l, autoclean);
    }
  }
  void remove(L* l) {
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (it->first == l) {
        bool del = it->second;
        // The flag is read before the erase because erasing the entry invalidates the iterator.
        items.erase(it);
        if (del) {
          delete l;
        }
        return;
      }
    }
  }
  ~ListenerList() {
    for (auto& i : items) {
      if (i.second) {
        delete i.first;
      }
    }
  }
};

// A change to report once the lock is released.
struct Event {
  // Selects the listener array and the fields that fire() reads: Param uses set and param, Set
  // uses props, Name uses set.
  enum Kind { Param, Set, Name } kind;
  // Index into the listener array for this kind. fire() uses it without a range check, so it must
  // be an enumerator of the matching listener type.
  int type;
  std::string set;
  std::string param;
  coil::Properties props;
};

// Data behind ConfigAdmin. Its methods other than addListener, removeListener and fire take no
// lock themselves, so callers hold mutex while they use the sets, bindings or flags.
class ConfigAdminState {
 public:
  // Both the tree and a mutex passed in are held by reference, so they must outlive this object.
  // With a null pointer the mutex reference binds to the member own instead.
  ConfigAdminState(coil::Properties& s, std::recursive_mutex* m) : sets(s), mutex(m != nullptr ? *m : own) {}

  struct Binding {
    std::unique_ptr<ConfigBase> config;
    std::string applied;  // the text the variable was last given
  };

  coil::Properties& sets;
  std::recursive_mutex own;
  std::recursive_mutex& mutex;
  // In binding order, which is also the order in which apply() writes variables and queues
  // parameter events.
  std::vector<Binding> params;
  // Names the set that update() applies. The tree need not contain it: apply() returns early when
  // the set is not found.
  std::string activeId = "default";
  bool active = true;
  // True while the active set has changes that update() has yet to write to the variables. It
  // starts false, so update() does nothing until a set is activated or the active set is given
  // values.
  bool changed = false;
  // Names of the parameters written by the latest apply() that found a usable set. A parameter
  // whose text failed to convert is not listed.
  std::vector<std::string> changedParams;
  // Returned by reference when a requested set does not exist, so that those getters need not
  // fail.
  coil::Properties empty;

  // Guards only the listener lists. It is not recursive, so no listener may be called while it is
  // held.
  std::mutex listenerMutex;
  ListenerList<ConfigurationParamListener> paramListeners[CONFIG_PARAM_LISTENER_NUM];
  ListenerList<ConfigurationSetListener> setListeners[CONFIG_SET_LISTENER_NUM];
  ListenerList<ConfigurationSetNameListener> nameListeners[CONFIG_SET_NAME_LISTENER_NUM];

  // Adds listener to, or removes it from, lists[type]; other types are
  // ignored.
  template <class L, std::size_t N>
  void addListener(ListenerList<L> (&lists)[N], int type, L* listener, bool autoclean) {
    if (type >= 0 && static_cast<std::size_t>(type) < N) {
      std::lock_guard<std::mutex> lock(listenerMutex);
      lists[type].add(listener, autoclean);
    }
  }
  template <class L, std::size_t N>
  void removeListener(ListenerList<L> (&lists)[N], int type, L* listener) {
    if (type >= 0 && static_cast<std::size_t>(type) < N) {
      std::lock_guard<std::mutex> lock(listenerMutex);
      lists[type].remove(listener);
    }
  }

  // Ids starting with two underscores mark internal sets such as "__constraints__". They cannot be
  // added, changed, applied, activated or removed through ConfigAdmin; "_x" is an ordinary id.
  static bool hidden(const std::string& id) { return id.compare(0, 2, "__") == 0; }

  // Null and empty ids give nullptr before the tree is asked, so callers can pass an unchecked
  // argument straight in.
  coil::Properties* find(const char* id) const { return id != nullptr && id[0] != '\0' ? sets.hasKey(id) : nullptr; }

  // The pointer refers to an element of params, so adding or removing a binding can invalidate it.
  // Use it at once, under the lock.
  Binding* binding(const std::string& name) {
    for (Binding& b : params) {
      if (b.config->name == name) {
        return &b;
      }
    }
    return nullptr;
  }

  // Every value of a set, empty ones included.
  static void flatten(const coil::Properties& node, const std::string& prefix,
                      std::vector<std::pair<std::string, std::string>>& out) {
    for (const coil::Properties* c : node.getLeaf()) {
      std::string key = prefix.empty() ? c->getName() : prefix + "." + c->getName();
      // A node that only groups others gives no entry of its own. With "gain.x" set to 1 and
      // nothing on "gain", the output is just "gain.x"; if "gain" also has a value, both appear. A
      // childless node is listed even when empty, so that an empty value can still be checked and
      // merged.
      if (!c->getValue().empty() || !c->getDefaultValue().empty() || c->getLeaf().empty()) {
        out.emplace_back(key, c->getValue().empty() ? c->getDefaultValue() : c->getValue());
      }
      flatten(*c, key, out);
    }
  }

  // "CorvenaRTC_6Axes0: " for the sets of a component with an instance name.
  std::string owner() const {
    const std::string& name = sets.getRoot()->getProperty("instance_name");
    return name.empty() ? std::string() : name + ": ";
  }

  // " (one of classic, live)" or " (valid: 0<x<=10)" from the parameter's
  // entry in the hidden set "__constraints__"; "" without one.
  std::string validValues(const std::string& name) const {
    const coil::Properties* c = sets.findNode("__constraints__." + name);
    std::string text = c != nullptr ? c->getValue() : std::string();
    if (text.empty()) {
      return text;
    }
    // A parenthesised list becomes "one of": "(classic,live)" loses its brackets and each comma
    // gains a space, giving "classic, live". Any other text, "()" included, is shown unchanged
    // after "valid:".
    if (text.size() > 2 && text.front() == '(' && text.back() == ')') {
      std::string list;
      for (char ch : text.substr(1, text.size() - 2)) {
        list += ch == ',' ? std::string(", ") : std::string(1, ch);
      }
      return " (one of " + list + ")";
    }
    return " (valid: " + text + ")";
  }

  // Why the first value given for a bound parameter does not convert; "" when all do.
  std::string whyInvalid(const coil::Properties& set) {
    std::vector<std::pair<std::string, std::string>> values;
    flatten(set, "", values);
    for (const auto& v : values) {
      // Names without a binding pass, since there is no variable type to check them against;
      // undeclaredParameters() is the method that reports such names.
      Binding* b = binding(v.first);
      if (b != nullptr && !b->config->check(v.second.c_str())) {
        return "'" + v.second + "' is not a valid value of " + v.first + validValues(v.first);
      }
    }
    return std::string();
  }

  // True when every value given for a bound parameter converts.
  bool convertible(const coil::Properties& set) {
    const std::string why = whyInvalid(set);
    if (!why.empty()) {
      std::cerr << "rtm: " << owner() << "configuration set " << set.getName() << ": " << why << std::endl;
      return false;
    }
    return true;
  }

  // Counts name and value bytes only. For "gain" with value "2.5" that is 4 + 3 = 7.
  static std::size_t bytesOf(const std::vector<std::pair<std::string, std::string>>& values) {
    std::size_t n = 0;
    for (const auto& v : values) {
      n += v.first.size() + v.second.size();
    }
    return n;
  }

  // Ids, descriptions, names and values of every set.
  std::size_t totalBytes() const {
    std::size_t n = 0;
    // Hidden sets are among these children, so their contents use up part of the same byte budget.
    // A set node's own value is its description.
    for (const coil::Properties* set : sets.getLeaf()) {
      std::vector<std::pair<std::string, std::string>> values;
      flatten(*set, "", values);
      n += set->getName().size() + set->getValue().size() + bytesOf(values);
    }
    return n;
  }

  // Why the sets would exceed their bounds once `in` is added (adding)
  // or merged into its set; "" when they would not.
  std::string overBounds(const coil::Properties& in, bool adding) const {
    // Checks run from the cheapest to the one that walks every set, and the first broken bound
    // gives the message. A size equal to its limit is still accepted.
    const std::string& id = in.getName();
    if (id.size() > ConfigAdmin::maxNameLength) {
      return "a set id has at most " + std::to_string(ConfigAdmin::maxNameLength) + " bytes";
    }
    if (adding && in.getValue().size() > ConfigAdmin::maxValueLength) {
      return "a description has at most " + std::to_string(ConfigAdmin::maxValueLength) + " bytes";
    }
    std::vector<std::pair<std::string, std::string>> values;
    flatten(in, "", values);
    for (const auto& v : values) {
      if (v.first.size() > ConfigAdmin::maxNameLength) {
        return "a parameter name has at most " + std::to_string(ConfigAdmin::maxNameLength) + " bytes";
      }
      if (v.second.size() > ConfigAdmin::maxValueLength) {
        return "the value of " + v.first + " has more than " + std::to_string(ConfigAdmin::maxValueLength) + " bytes";
      }
    }
    // The new set is not in the tree yet, so reaching the limit already refuses it: with a limit
    // of N, an add passes at N - 1 sets and fails at N.
    if (adding && sets.getLeaf().size() >= ConfigAdmin::maxConfigurationSets) {
      return "a component keeps at most " + std::to_string(ConfigAdmin::maxConfigurationSets) + " configuration sets";
    }
    // The set as it would be: its values now, those given replacing them.
    std::map<std::string, std::size_t> after;
    // Bytes the set occupies now. It stays 0 when adding, because nothing is being replaced.
    std::size_t before = 0;
    if (!adding) {
      if (const coil::Properties* set = find(id.c_str())) {
        std::vector<std::pair<std::string, std::string>> now;
        flatten(*set, "", now);
        for (const auto& v : now) {
          after[v.first] = v.first.size() + v.second.size();
        }
        before = bytesOf(now);
      }
    }
    // Assigning by name replaces the old size instead of adding to it, so a parameter already in
    // the set is counted once. If "gain" was "1" (5 bytes) and "2.5" is given, its entry becomes
    // 7.
    for (const auto& v : values) {
      after[v.first] = v.first.size() + v.second.size();
    }
    if (after.size() > ConfigAdmin::maxSetValues) {
      return "a configuration set holds at most " + std::to_string(ConfigAdmin::maxSetValues) + " values";
    }
    std::size_t changed = 0;
    for (const auto& a : after) {
      changed += a.second;
    }
    // A merge leaves the id and description as they are, and totalBytes() has counted them
    // already. Only a new set brings these extra bytes.
    if (adding) {
      changed += id.size() + in.getValue().size();
    }
    // Swaps the set's old share for its new one. With 1000 bytes in total, 100 of them in this set
    // and 130 after the merge, the value compared is 1000 - 100 + 130 = 1030. Subtracting first
    // cannot wrap below zero, as the old share is part of the total.
    if (totalBytes() - before + changed > ConfigAdmin::maxConfigurationBytes) {
      return "the configuration sets hold at most " + std::to_string(ConfigAdmin::maxConfigurationBytes) +
             " bytes in all";
    }
    return std::string();
  }

  // Copies the given values over those of the set; names not given keep what they have. Callers
  // check conversion and bounds first, because nothing here can refuse a value.
  void merge(coil::Properties& into, const coil::Properties& from) {
    std::vector<std::pair<std::string, std::string>> values;
    flatten(from, "", values);
    for (const auto& v : values) {
      into.setProperty(v.first, v.second);
      // Readers fall back to the default when a value is empty. Clearing the default as well makes
      // an empty value given on purpose stay empty, where the old default would otherwise show
      // through.
      if (v.second.empty()) {
        into.setDefault(v.first, "");
      }
    }
  }

  // Gives the bound variables the values of a set (one parameter when
  // only is given).
  void apply(const std::string& id, const char* only, std::vector<Event>& events) {
    // An unknown or hidden set leaves the variables, the changed names and the events untouched.
    coil::Properties* set = find(id.c_str());
    if (set == nullptr || hidden(id)) {
      return;
    }
    changedParams.clear();
    for (Binding& b : params) {
      const std::string& name = b.config->name;
      if (only != nullptr && name != only) {
        continue;
      }
      coil::Properties* node = set->findNode(name);
      // A parameter the set does not mention keeps its present value; it is not put back to its
      // default.
      if (node == nullptr) {
        continue;
      }
      const std::string& text = node->getValue().empty() ? node->getDefaultValue() : node->getValue();
      // Compares text, not converted values. If "1.0" was applied last, another "1.0" is skipped
      // without an event, while "1.00" is converted and reported again.
      if (text == b.applied) {
        continue;
      }
      // Recorded before the conversion is tried, so that a bad text is reported once and not at
      // each later apply of the same text. The variable may therefore differ from applied after a
      // failure.
      b.applied = text;
      if (!b.config->update(text.c_str())) {
        std::cerr << "rtm: " << owner() << "configuration parameter " << name << " of set " << id << ": '" << text
                  << "' is not a valid value" << validValues(name) << "; the parameter keeps its value" << std::endl;
        continue;
      }
      changedParams.push_back(name);
      Event e{Event::Param, ON_UPDATE_CONFIG_PARAM, id, name, coil::Properties()};
      events.push_back(std::move(e));
    }
    // Applying a whole set is reported even when no variable changed. Its event follows the
    // parameter events, and a single-parameter update does not send it.
    if (only == nullptr) {
      Event e{Event::Name, ON_UPDATE_CONFIG_SET, id, std::string(), coil::Properties()};
      events.push_back(std::move(e));
      // Applying some other set leaves the flag alone, since the active set's pending changes are
      // still unwritten. A single-parameter update leaves it too, as other parameters may be
      // waiting.
      if (id == activeId) {
        changed = false;
      }
    }
  }

  // Calls the listeners for each event in order. Callers release their own lock on the state mutex
  // first, so a slow listener does not hold up other threads, unless the caller's caller has that
  // recursive mutex locked.
  void fire(const std::vector<Event>& events) {
    for (const Event& e : events) {
      // A copy of the pointers, taken under listenerMutex and used after its release. Calling from
      // the list itself would deadlock a listener that adds or removes listeners. One void* vector
      // serves three types because e.kind selects the same type for the cast back.
      std::vector<void*> ls;
      {
        std::lock_guard<std::mutex> lock(listenerMutex);
        switch (e.kind) {
          case Event::Param:
            for (auto& i : paramListeners[e.type].items) {
              ls.push_back(i.first);
            }
            break;
          case Event::Set:
            for (auto& i : setListeners[e.type].items) {
              ls.push_back(i.first);
            }
            break;
          case Event::Name:
            for (auto& i : nameListeners[e.type].items) {
              ls.push_back(i.first);
            }
            break;
        }
      }
      // Each call has its own try block, so one throwing listener stops neither the remaining
      // listeners nor the ConfigAdmin method that caused the event.
      for (void* l : ls) {
        try {
          switch (e.kind) {
            case Event::Param:
              (*static_cast<ConfigurationParamListener*>(l))(e.set.c_str(), e.param.c_str());
              break;
            case Event::Set:
              (*static_cast<ConfigurationSetListener*>(l))(e.props);
              break;
            case Event::Name:
              (*static_cast<ConfigurationSetNameListener*>(l))(e.set.c_str());
              break;
          }
        } catch (const std::exception& ex) {
          std::cerr << "rtm: a configuration listener failed: " << ex.what() << std::endl;
        } catch (...) {
          std::cerr << "rtm: a configuration listener failed" << std::endl;
        }
      }
    }
  }
};
}  // namespace detail

using detail::Event;

ConfigAdmin::ConfigAdmin(coil::Properties& configsets) : state_(new detail::ConfigAdminState(configsets, nullptr)) {}

// Shares the caller's mutex, so that configuration changes and the caller's own work can exclude
// each other. The mutex must outlive this object.
ConfigAdmin::ConfigAdmin(coil::Properties& configsets, std::recursive_mutex& mutex)
    : state_(new detail::ConfigAdminState(configsets, &mutex)) {}

ConfigAdmin::~ConfigAdmin() = default;

// Takes ownership of the binding. On false it is destroyed on return, and the name stays unbound
// or keeps its earlier binding.
bool ConfigAdmin::addBinding(std::unique_ptr<ConfigBase> c) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  if (state_->binding(c->name) != nullptr) {
    return false;
  }
  // Writes the default to the variable straight away, which also proves that it converts. A
  // parameter with an invalid default is never bound.
  if (!c->update(c->default_value.c_str())) {
    std::cerr << "rtm: configuration parameter " << c->name << ": the default '" << c->default_value
              << "' is not a valid value" << std::endl;
    return false;
  }
  // Adds the default to the "default" set only when no entry exists, so a value configured earlier
  // is kept. That value reaches the variable when the set is applied, not here.
  if (state_->sets.findNode("default." + c->name) == nullptr) {
    state_->sets.setDefault("default." + c->name, c->default_value);
  }
  detail::ConfigAdminState::Binding b;
  // Matches what the variable has just been given, so apply() skips a set holding the same text.
  // It must be copied before c is moved from on the next line.
  b.applied = c->default_value;
  b.config = std::move(c);
  state_->params.push_back(std::move(b));
  return true;
}

bool ConfigAdmin::unbindParameter(const char* param_name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  for (auto it = state_->params.begin(); it != state_->params.end(); ++it) {
    if (param_name != nullptr && it->config->name == param_name) {
      state_->params.erase(it);
      return true;
    }
  }
  return false;
}

// Meant to be called repeatedly: it returns at once when nothing is pending. Several changes made
// between two calls are written together by the next one.
void ConfigAdmin::update() {
  std::vector<Event> events;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    if (!state_->changed || !state_->active) {
      return;
    }
    state_->apply(state_->activeId, nullptr, events);
    // Also clears the flag when apply() returned early because the active set was not found, so
    // the attempt is not repeated on every call.
    state_->changed = false;
  }
  state_->fire(events);
}

// Writes the variables from any visible set without making it the active one; activeId stays as it
// is.
void ConfigAdmin::update(const char* config_set) {
  if (config_set == nullptr) {
    return;
  }
  std::vector<Event> events;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->apply(config_set, nullptr, events);
  }
  state_->fire(events);
}

void ConfigAdmin::update(const char* config_set, const char* config_param) {
  if (config_set == nullptr || config_param == nullptr) {
    return;
  }
  std::vector<Event> events;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    state_->apply(config_set, config_param, events);
  }
  state_->fire(events);
}

// Lock this around several calls to make them one step, for example whyOverBounds() followed by
// setConfigurationSetValues(). The mutex is recursive, so the locks inside those calls succeed on
// the same thread.
std::recursive_mutex& ConfigAdmin::mutex() { return state_->mutex; }

bool ConfigAdmin::isExist(const char* param_name) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return param_name != nullptr && state_->binding(param_name) != nullptr;
}

bool ConfigAdmin::isChanged() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->changed;
}

std::vector<std::string> ConfigAdmin::changedParameters() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->changedParams;
}

// The pointer refers to the stored id and may become invalid once another set is activated.
// activeId() returns a copy without that limit.
const char* ConfigAdmin::getActiveId() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->activeId.c_str();
}

std::string ConfigAdmin::activeId() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->activeId;
}

bool ConfigAdmin::haveConfig(const char* config_id) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->find(config_id) != nullptr;
}

bool ConfigAdmin::isActive() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->active;
}

// Returns the live list, and the lock ends with the call. Hold mutex() while walking it if other
// threads may change the sets, or use configurationSets() for copies.
const std::vector<coil::Properties*>& ConfigAdmin::getConfigurationSets() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->sets.getLeaf();
}

// Refers to the set in the tree, or to the shared empty one when the id is unknown. Removing the
// set ends the reference's validity; configurationSet() copies and also tells a missing set from
// an empty one.
const coil::Properties& ConfigAdmin::getConfigurationSet(const char* config_id) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  coil::Properties* set = state_->find(config_id);
  return set != nullptr ? *set : state_->empty;
}

const coil::Properties& ConfigAdmin::getActiveConfigurationSet() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  coil::Properties* set = state_->find(state_->activeId.c_str());
  return set != nullptr ? *set : state_->empty;
}

std::vector<coil::Properties> ConfigAdmin::configurationSets(bool with_hidden) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::vector<coil::Properties> out;
  for (const coil::Properties* set : state_->sets.getLeaf()) {
    if (with_hidden || !detail::ConfigAdminState::hidden(set->getName())) {
      out.push_back(*set);
    }
  }
  return out;
}

bool ConfigAdmin::configurationSet(const char* config_id, coil::Properties& out) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  coil::Properties* set = state_->find(config_id);
  if (set == nullptr) {
    return false;
  }
  // out is written only on success, so a caller's earlier contents survive a false return.
  out = *set;
  return true;
}

// Merges values into an existing visible set. Bound variables do not change here; if the set is
// active, the next update() writes them.
bool ConfigAdmin::setConfigurationSetValues(const coil::Properties& configuration_set) {
  const std::string& id = configuration_set.getName();
  std::vector<Event> events;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    coil::Properties* set = state_->find(id.c_str());
    // All checks come before the merge, so a refused request leaves the set exactly as it was. One
    // bad value rejects the whole request.
    if (set == nullptr || detail::ConfigAdminState::hidden(id) || !state_->convertible(configuration_set) ||
        !state_->overBounds(configuration_set, false).empty()) {
      return false;
    }
    state_->merge(*set, configuration_set);
    if (id == state_->activeId) {
      state_->changed = true;
    }
    // Carries the values as they were given, not the whole merged set.
    events.push_back(Event{Event::Set, ON_SET_CONFIG_SET, id, std::string(), configuration_set});
  }
  state_->fire(events);
  return true;
}

bool ConfigAdmin::addConfigurationSet(const coil::Properties& configuration_set) {
  const std::string& id = configuration_set.getName();
  std::vector<Event> events;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    if (!isValidSetId(id) || state_->find(id.c_str()) != nullptr || !state_->convertible(configuration_set) ||
        !state_->overBounds(configuration_set, true).empty()) {
      return false;
    }
    // Creates the set's node with its description as the value. merge() needs that node to exist,
    // so this line has to come first.
    state_->sets.setProperty(id, configuration_set.getValue());
    state_->merge(*state_->find(id.c_str()), configuration_set);
    events.push_back(Event{Event::Set, ON_ADD_CONFIG_SET, id, std::string(), configuration_set});
  }
  state_->fire(events);
  return true;
}

// Accepts ASCII letters, digits, '_' and '-'. A dot is refused because it separates levels in
// property names, so "a.b" would name a node inside "a". "fast-1" passes, "__x" does not.
bool ConfigAdmin::isValidSetId(const std::string& id) {
  if (id.empty() || id.size() > maxNameLength || detail::ConfigAdminState::hidden(id)) {
    return false;
  }
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) {
      return false;
    }
  }
  return true;
}

std::string ConfigAdmin::whyOverBounds(const coil::Properties& configuration_set, bool adding) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->overBounds(configuration_set, adding);
}

std::string ConfigAdmin::whyInvalid(const coil::Properties& configuration_set) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  return state_->whyInvalid(configuration_set);
}

// Lists given names that nothing knows: not bound, not in the "default" set and not in the set of
// the same id. With "gain" bound and "mode" in "default", giving gain, mode and gian returns only
// "gian".
std::vector<std::string> ConfigAdmin::undeclaredParameters(const coil::Properties& configuration_set) {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::vector<std::string> unknown;
  // Without bindings there is nothing to judge names by, so none is reported.
  if (state_->params.empty()) {
    return unknown;
  }
  const coil::Properties* defaults = state_->find("default");
  const coil::Properties* own = state_->find(configuration_set.getName().c_str());
  std::vector<std::pair<std::string, std::string>> values;
  detail::ConfigAdminState::flatten(configuration_set, "", values);
  for (const auto& v : values) {
    if (state_->binding(v.first) == nullptr && (defaults == nullptr || defaults->findNode(v.first) == nullptr) &&
        (own == nullptr || own->findNode(v.first) == nullptr)) {
      unknown.push_back(v.first);
    }
  }
  return unknown;
}

bool ConfigAdmin::removeConfigurationSet(const char* config_id) {
  std::vector<Event> events;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    coil::Properties* set = state_->find(config_id);
    // Copied before the node is deleted, because config_id may point into the name of that very
    // set. The event below uses the copy.
    std::string id = config_id != nullptr ? config_id : "";
    // The "default" set holds the fallback entries made by addBinding(), and the active set is the
    // one update() reads, so neither can be removed. Activate another set first.
    if (set == nullptr || detail::ConfigAdminState::hidden(id) || id == "default" || id == state_->activeId) {
      return false;
    }
    delete state_->sets.removeNode(config_id);
    events.push_back(Event{Event::Name, ON_REMOVE_CONFIG_SET, id, std::string(), coil::Properties()});
  }
  state_->fire(events);
  return true;
}

bool ConfigAdmin::activateConfigurationSet(const char* config_id) {
  std::vector<Event> events;
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    // find() turns down a null id first, so hidden() never has to build a string from a null
    // pointer.
    if (state_->find(config_id) == nullptr || detail::ConfigAdminState::hidden(config_id)) {
      return false;
    }
    state_->activeId = config_id;
    state_->active = true;
    // Set even when this set was already active, so the next update() sends its set event again.
    // Listeners of the activation event run before that update, while the variables still hold the
    // earlier values.
    state_->changed = true;
    events.push_back(Event{Event::Name, ON_ACTIVATE_CONFIG_SET, config_id, std::string(), coil::Properties()});
  }
  state_->fire(events);
  return true;
}

void ConfigAdmin::addConfigurationParamListener(ConfigurationParamListenerType type,
                                                ConfigurationParamListener* listener, bool autoclean) {
  state_->addListener(state_->paramListeners, type, listener, autoclean);
}

void ConfigAdmin::removeConfigurationParamListener(ConfigurationParamListenerType type,
                                                   ConfigurationParamListener* listener) {
  state_->removeListener(state_->paramListeners, type, listener);
}

void ConfigAdmin::addConfigurationSetListener(ConfigurationSetListenerType type, ConfigurationSetListener* listener,
                                              bool autoclean) {
  state_->addListener(state_->setListeners, type, listener, autoclean);
}

void ConfigAdmin::removeConfigurationSetListener(ConfigurationSetListenerType type,
                                                 ConfigurationSetListener* listener) {
  state_->removeListener(state_->setListeners, type, listener);
}

void ConfigAdmin::addConfigurationSetNameListener(ConfigurationSetNameListenerType type,
                                                  ConfigurationSetNameListener* listener, bool autoclean) {
  state_->addListener(state_->nameListeners, type, listener, autoclean);
}

void ConfigAdmin::removeConfigurationSetNameListener(ConfigurationSetNameListenerType type,
                                                     ConfigurationSetNameListener* listener) {
  state_->removeListener(state_->nameListeners, type, listener);
}
}  // namespace RTC
