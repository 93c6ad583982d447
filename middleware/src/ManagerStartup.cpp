// The start-up steps of activateManager(): the modules of
// manager.modules.preload, the components of manager.components.precreate,
// the connections of manager.components.preconnect and the activations of
// manager.components.preactivation.
#include <rtm/Manager.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/PortBase.h>
#include <rtm/RTObject.h>

#include "ManagerConfig.h"
#include "ManagerState.h"
#include "NVUtil.h"

#include <iostream>

namespace RTC {
// Loads in list order. The result of load() isn't needed, as it prints its own failures and the
// remaining modules are still tried.
void Manager::preloadModules() {
  for (const std::string& text : detail::splitList(state_->config.getProperty("manager.modules.preload"))) {
    detail::ModuleName m = detail::parseModuleName(text);
    load(m.file, m.initFunc);
  }
}

void Manager::precreateComponents() {
  // The flag is true for exactly the length of this loop, so code reached from createComponent()
  // can see that it runs during start-up.
  state_->precreating = true;
  for (const std::string& text : detail::splitList(state_->config.getProperty("manager.components.precreate"))) {
    createComponent(text.c_str());
  }
  state_->precreating = false;
}

// Each entry stands alone: a parse error, a missing port or a failed connection is printed and the
// next entry is tried. Components must exist by now, since ports are looked up by component name.
void Manager::preconnect() {
  detail::ManagerState& st = *state_;
  for (const std::string& text : detail::splitList(st.config.getProperty("manager.components.preconnect"))) {
    detail::Preconnect pc = detail::parsePreconnect(text);
    if (!pc.error.empty()) {
      std::cerr << st.prog << ": manager.components.preconnect: " << pc.error << std::endl;
      continue;
    }
    // Returns a reference the caller owns, or nil when the component or the port is missing. The
    // sequence element it is assigned to releases its reference later, so without _duplicate() the
    // port's own reference would be dropped.
    auto findPort = [&](const std::string& comp, const std::string& port) -> PortService_ptr {
      RTObject_impl* c = getComponent(comp.c_str());
      if (c == nullptr) {
        return ::RTC::PortService::_nil();
      }
      for (PortBase* p : c->getPorts()) {
        if (p->getShortName() == port) {
          return ::RTC::PortService::_duplicate(p->getPortRef());
        }
      }
      return ::RTC::PortService::_nil();
    };
    ConnectorProfile prof;
    prof.name = CORBA::string_dup(text.c_str());
    prof.connector_id = CORBA::string_dup("");
    std::vector<std::pair<std::string, std::string>> all;
    // The source port goes first and so becomes ports[0], the one connect() is called on.
    // "A.out?port=B.in&port=C.in" gives the order A.out, B.in, C.in.
    all.emplace_back(pc.fromComponent, pc.fromPort);
    all.insert(all.end(), pc.toPorts.begin(), pc.toPorts.end());
    bool ok = true;
    // The length has to be set before elements are assigned, as indexing doesn't grow a CORBA
    // sequence.
    prof.ports.length(static_cast<CORBA::ULong>(all.size()));
    for (CORBA::ULong i = 0; i < all.size(); ++i) {
      prof.ports[i] = findPort(all[i].first, all[i].second);
      if (CORBA::is_nil(prof.ports[i])) {
        std::cerr << st.prog << ": manager.components.preconnect: no port " << all[i].first << "." << all[i].second
                  << std::endl;
        // The loop carries on, so all missing ports of an entry are reported in one run; a profile
        // with a nil port is never passed to connect().
        ok = false;
      }
    }
    if (!ok) {
      continue;
    }
    prof.properties = detail::fromProperties(pc.props);
    try {
      // Failure can arrive as a return code or as a CORBA exception, and both are handled so that
      // one bad connection doesn't end start-up.
      ReturnCode_t r = prof.ports[0]->connect(prof);
      if (r != RTC_OK) {
        std::cerr << st.prog << ": manager.components.preconnect: connecting " << text << " failed (code "
                  << static_cast<int>(r) << ")" << std::endl;
      }
    } catch (const CORBA::Exception& e) {
      std::cerr << st.prog << ": manager.components.preconnect: connecting " << text << " failed (" << e._name() << ")"
                << std::endl;
    }
  }
}

void Manager::preactivate() {
  detail::ManagerState& st = *state_;
  for (const std::string& name : detail::splitList(st.config.getProperty("manager.components.preactivation"))) {
    RTObject_impl* c = getComponent(name.c_str());
    // The null test must come first. A component without a context of its own is reported with the
    // same message as a missing one.
    if (c == nullptr || c->getOwnedContext() == nullptr) {
      std::cerr << st.prog << ": manager.components.preactivation: no component " << name << std::endl;
      continue;
    }
    // Activation goes through the component's own context, and a refusal is printed without
    // stopping the names that follow.
    ReturnCode_t r = c->getOwnedContext()->activate_component(c->getObjRef());
    if (r != RTC_OK) {
      std::cerr << st.prog << ": manager.components.preactivation: activating " << name << " failed (code "
                << static_cast<int>(r) << ")" << std::endl;
    }
  }
}
}  // namespace RTC
