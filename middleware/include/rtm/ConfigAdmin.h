// Configuration sets of a component and the variables bound to their
// parameters.
//
// The sets live in the component's properties under "conf": "conf.<set>.<param>"
// is the text of one parameter in one set. Sets whose names start with "__"
// ("__widget__", "__constraints__", ...) are hidden: kept as properties, never
// listed, activated or applied. A bound variable changes only in update(),
// so a value set from another thread (a remote tool) lands in its set at once
// and reaches the variable when the component's own thread calls update().
// Every operation is safe against concurrent callers; listeners are called
// after the admin's lock is released, on the thread that made the change.
#ifndef RTM_CONFIGADMIN_H
#define RTM_CONFIGADMIN_H

#include <coil/Properties.h>
#include <coil/stringutil.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RTC {
enum ConfigurationParamListenerType { ON_UPDATE_CONFIG_PARAM, CONFIG_PARAM_LISTENER_NUM };

// Called when update() gave a bound variable a new value.
class ConfigurationParamListener {
 public:
  static const char* toString(ConfigurationParamListenerType type);
  virtual ~ConfigurationParamListener();
  virtual void operator()(const char* config_set_name, const char* config_param_name) = 0;
};

enum ConfigurationSetListenerType {
  ON_SET_CONFIG_SET,  // values of an existing set were set
  ON_ADD_CONFIG_SET,  // a set was added
  CONFIG_SET_LISTENER_NUM
};

// Called with the set as it was given (its name is the set's id).
class ConfigurationSetListener {
 public:
  static const char* toString(ConfigurationSetListenerType type);
  virtual ~ConfigurationSetListener();
  virtual void operator()(const coil::Properties& config_set) = 0;
};

enum ConfigurationSetNameListenerType {
  ON_UPDATE_CONFIG_SET,    // update() applied a set
  ON_REMOVE_CONFIG_SET,    // a set was removed
  ON_ACTIVATE_CONFIG_SET,  // a set was activated
  CONFIG_SET_NAME_LISTENER_NUM
};

class ConfigurationSetNameListener {
 public:
  static const char* toString(ConfigurationSetNameListenerType type);
  virtual ~ConfigurationSetNameListener();
  virtual void operator()(const char* config_set_name) = 0;
};

// Listeners calling a member function of an object.
template <class Object>
class ConfigurationParamListenerFunc : public ConfigurationParamListener {
 public:
  typedef void (Object::*Func)(const char*, const char*);
  ConfigurationParamListenerFunc(Object& obj, Func f) : obj_(obj), f_(f) {}
  void operator()(const char* set, const char* param) override { (obj_.*f_)(set, param); }

 private:
  Object& obj_;
  Func f_;
};

template <class Object>
class ConfigurationSetListenerFunc : public ConfigurationSetListener {
 public:
  typedef void (Object::*Func)(const coil::Properties&);
  ConfigurationSetListenerFunc(Object& obj, Func f) : obj_(obj), f_(f) {}
  void operator()(const coil::Properties& set) override { (obj_.*f_)(set); }

 private:
  Object& obj_;
  Func f_;
};

template <class Object>
class ConfigurationSetNameListenerFunc : public ConfigurationSetNameListener {
 public:
  typedef void (Object::*Func)(const char*);
  ConfigurationSetNameListenerFunc(Object& obj, Func f) : obj_(obj), f_(f) {}
  void operator()(const char* name) override { (obj_.*f_)(name); }

 private:
  Object& obj_;
  Func f_;
};

namespace detail {
class ConfigAdminState;
}

// One bound parameter: its name, the default text and the variable.
class ConfigBase {
 public:
  ConfigBase(const char* name_, const char* def_val) : name(name_), default_value(def_val) {}
  virtual ~ConfigBase() {}
  // Converts val into the variable; false (variable unchanged) when the
  // text does not convert.
  virtual bool update(const char* val) = 0;
  // True when val would convert.
  virtual bool check(const char* val) const = 0;

  const std::string name;
  const std::string default_value;
};

template <typename VarType>
class Config : public ConfigBase {
 public:
  typedef bool (*TransFunc)(VarType&, const char*);
  Config(const char* name_, VarType& var, const char* def_val, TransFunc trans)
      : ConfigBase(name_, def_val), var_(var), trans_(trans) {}
  bool update(const char* val) override {
    VarType v(var_);
    if (!trans_(v, val)) {
      return false;
    }
    var_ = v;
    return true;
  }
  bool check(const char* val) const override {
    VarType v(var_);
    return trans_(v, val);
  }

 private:
  VarType& var_;
  TransFunc trans_;
};

class ConfigAdmin {
 public:
  // configsets is the "conf" node of the component's properties; it must
  // outlive the admin. The admin locks mutex when given (the component
  // passes the lock of its properties), else a lock of its own.
  explicit ConfigAdmin(coil::Properties& configsets);
  ConfigAdmin(coil::Properties& configsets, std::recursive_mutex& mutex);
  ~ConfigAdmin();
  ConfigAdmin(const ConfigAdmin&) = delete;
  ConfigAdmin& operator=(const ConfigAdmin&) = delete;

  // Binds var to param_name: var takes def_val now (false, and nothing
  // bound, when the name is empty or bound already or def_val does not
  // convert). The "default" set gets def_val as the parameter's default
  // when it has no value for it, so tools list the parameter.
  template <typename VarType>
  bool bindParameter(const char* param_name, VarType& var, const char* def_val,
                     bool (*trans)(VarType&, const char*) = coil::stringTo) {
    if (param_name == nullptr || param_name[0] == '\0' || def_val == nullptr || trans == nullptr) {
      return false;
    }
    std::unique_ptr<ConfigBase> c(new Config<VarType>(param_name, var, def_val, trans));
    return addBinding(std::move(c));
  }
  bool unbindParameter(const char* param_name);

  // Applies the active set to the bound variables when something changed
  // since the last update (a value set, a set activated).
  void update();
  // Applies the named set (any set but a hidden one).
  void update(const char* config_set);
  // Applies one parameter of the named set.
  void update(const char* config_set, const char* config_param);

  // True when param_name is bound.
  bool isExist(const char* param_name);
  // True when the next update() has something to apply.
  bool isChanged();
  // Parameters whose variables the last update gave a new value.
  std::vector<std::string> changedParameters();
  // The active set's id ("default" until another set is activated).
  const char* getActiveId();
  bool haveConfig(const char* config_id);
  // True once a set is active (from the start: "default").
  bool isActive();

  // Every set, hidden ones included (nodes of the properties tree).
  const std::vector<coil::Properties*>& getConfigurationSets();
  // The named set, or an empty node when there is none.
  const coil::Properties& getConfigurationSet(const char* config_id);
  // What the sets may hold once a set is added or values are set
  // (addConfigurationSet and setConfigurationSetValues refuse more; what
  // the component's properties brought stays): sets (hidden ones
  // included), values of one set, bytes of a set id or a parameter name,
  // bytes of one value or description, and bytes of the ids,
  // descriptions, names and values of all sets together.
  static constexpr std::size_t maxConfigurationSets = 64;
  static constexpr std::size_t maxSetValues = 256;
  static constexpr std::size_t maxNameLength = 256;
  static constexpr std::size_t maxValueLength = 4096;
  static constexpr std::size_t maxConfigurationBytes = 256 * 1024;

  // True for an id a new set may have: letters, digits, '_' and '-', at
  // most maxNameLength bytes, not starting with "__".
  static bool isValidSetId(const std::string& id);
  // Why addConfigurationSet (adding) or setConfigurationSetValues would
  // refuse configuration_set for the bounds above; "" when they would not.
  std::string whyOverBounds(const coil::Properties& configuration_set, bool adding);
  // Why a value of configuration_set does not convert for its bound
  // parameter ("'Live' is not a valid value of mode (one of classic,
  // live)", the valid values from the parameter's "__constraints__"
  // entry); "" when every value converts.
  std::string whyInvalid(const coil::Properties& configuration_set);
  // The parameters of configuration_set the component does not declare:
  // neither bound, nor in the "default" set, nor in the set of that id
  // already. None while the component binds no parameter (it reads its
  // sets itself).
  std::vector<std::string> undeclaredParameters(const coil::Properties& configuration_set);

  // Merges the values of configuration_set (named as its set) into that
  // set. False when the set does not exist or is hidden, when a value
  // for a bound parameter does not convert, or beyond the bounds
  // (nothing is changed then).
  bool setConfigurationSetValues(const coil::Properties& configuration_set);
  const coil::Properties& getActiveConfigurationSet();
  // Adds a new set; false when the id is not valid (isValidSetId) or
  // taken, a value for a bound parameter does not convert, or beyond the
  // bounds.
  bool addConfigurationSet(const coil::Properties& configuration_set);
  // Removes a set; the "default" and the active set are never removed.
  bool removeConfigurationSet(const char* config_id);
  // Makes a set active; its values reach the variables at the next update().
  bool activateConfigurationSet(const char* config_id);

  // The lock update() holds while it writes bound variables. A thread
  // that reads a bound variable while another may call update() (the
  // execution context does before each onExecute) holds it for the read.
  std::recursive_mutex& mutex();

  // Copies for callers on other threads than the component's.
  std::vector<coil::Properties> configurationSets(bool with_hidden = false);
  bool configurationSet(const char* config_id, coil::Properties& out);
  std::string activeId();

  // Listeners. With autoclean the admin deletes the listener when it is
  // removed or the admin ends.
  void addConfigurationParamListener(ConfigurationParamListenerType type, ConfigurationParamListener* listener,
                                     bool autoclean = true);
  void removeConfigurationParamListener(ConfigurationParamListenerType type, ConfigurationParamListener* listener);
  void addConfigurationSetListener(ConfigurationSetListenerType type, ConfigurationSetListener* listener,
                                   bool autoclean = true);
  void removeConfigurationSetListener(ConfigurationSetListenerType type, ConfigurationSetListener* listener);
  void addConfigurationSetNameListener(ConfigurationSetNameListenerType type, ConfigurationSetNameListener* listener,
                                       bool autoclean = true);
  void removeConfigurationSetNameListener(ConfigurationSetNameListenerType type,
                                          ConfigurationSetNameListener* listener);

 private:
  bool addBinding(std::unique_ptr<ConfigBase> c);
  std::unique_ptr<detail::ConfigAdminState> state_;
};
}  // namespace RTC

#endif
