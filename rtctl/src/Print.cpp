// print: rtctl's own in port. The InPortCdr object is served through the
// dynamic skeleton interface, so rtctl needs no data-port stubs of its own:
// put(in CdrData data) returns PortStatus (an enum: four bytes on the wire).
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#include "Cdr.h"
#include "Commands.h"
#include "Options.h"

namespace rtctl {

namespace {

constexpr const char* kInPortCdrId = "IDL:OpenRTM/InPortCdr:1.0";
constexpr CORBA::ULong kPortOk = 0;

// The values received and not yet printed, bounded as an in port's buffer
// is: past kMaxValues values or kMaxBytes bytes in all the oldest are dropped
// (the newest is always kept) and counted.
class Inbox {
 public:
  static constexpr std::size_t kMaxValues = 64;
  static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;

  // `resent`: a periodic connection sends its newest value again every
  // period; a value equal to the one before is then not a new one.
  explicit Inbox(bool resent) : resent_(resent) {}

  void push(std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (resent_) {
      if (haveLast_ && bytes == last_) {
        return;
      }
      last_ = bytes;
      haveLast_ = true;
    }
    bytes_ += bytes.size();
    items_.push_back(std::move(bytes));
    while (items_.size() > 1 && (items_.size() > kMaxValues || bytes_ > kMaxBytes)) {
      bytes_ -= items_.front().size();
      items_.pop_front();
      ++dropped_;
    }
    cv_.notify_all();
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    cv_.notify_all();
  }
  // False once stopped. `dropped` is the number of values dropped since the
  // last pop.
  bool pop(std::string& out, unsigned long& dropped) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return stopped_ || !items_.empty(); });
    dropped = dropped_;
    dropped_ = 0;
    if (stopped_) {
      return false;
    }
    out = std::move(items_.front());
    items_.pop_front();
    bytes_ -= out.size();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> items_;
  std::size_t bytes_ = 0;
  unsigned long dropped_ = 0;
  const bool resent_;
  std::string last_;
  bool haveLast_ = false;
  bool stopped_ = false;
};

void reportDropped(unsigned long dropped) {
  if (dropped > 0) {
    std::cerr << "rtctl print: " << dropped << (dropped == 1 ? " value" : " values")
              << " dropped: the output did not keep up (the newest " << Inbox::kMaxValues << " values, at most "
              << (Inbox::kMaxBytes >> 20) << " MiB, are kept)" << std::endl;
  }
}

// Its state ("Inactive", ...) when `c` is active in none of its execution
// contexts; "" when it is active in one, or its state cannot be read.
std::string inactiveState(const Component& c) {
  try {
    RTC::ExecutionContextList_var owned = c.ref->get_owned_contexts();
    RTC::ExecutionContextList_var part = c.ref->get_participating_contexts();
    std::string state;
    for (const RTC::ExecutionContextList* list : {&owned.in(), &part.in()}) {
      for (CORBA::ULong i = 0; i < list->length(); ++i) {
        if (CORBA::is_nil((*list)[i])) {
          continue;
        }
        const RTC::LifeCycleState s = (*list)[i]->get_component_state(c.ref.in());
        if (s == RTC::ACTIVE_STATE) {
          return "";
        }
        if (state.empty()) {
          state = stateName(s);
        }
      }
    }
    return state;
  } catch (const CORBA::Exception&) {
    return "";
  }
}

class InPortCdrServant : public PortableServer::DynamicImplementation {
 public:
  InPortCdrServant(CORBA::ORB_ptr orb, Inbox& inbox) : orb_(CORBA::ORB::_duplicate(orb)), inbox_(inbox) {}

  void invoke(CORBA::ServerRequest_ptr request) override {
    if (std::strcmp(request->operation(), "put") != 0) {
      throw CORBA::BAD_OPERATION(0, CORBA::COMPLETED_NO);
    }
    CORBA::NVList_ptr args;
    orb_->create_list(0, args);
    CORBA::Any data;
    data <<= CORBA::OctetSeq();
    args->add_value("data", data, CORBA::ARG_IN);
    request->arguments(args);
    const CORBA::OctetSeq* bytes = nullptr;
    if (!(*args->item(0)->value() >>= bytes) || !bytes) {
      throw CORBA::MARSHAL(0, CORBA::COMPLETED_NO);
    }
    inbox_.push(std::string(reinterpret_cast<const char*>(bytes->get_buffer()), bytes->length()));
    CORBA::Any result;
    result <<= kPortOk;
    request->set_result(result);
  }

  char* _primary_interface(const PortableServer::ObjectId&, PortableServer::POA_ptr) override {
    return CORBA::string_dup(kInPortCdrId);
  }

 private:
  CORBA::ORB_var orb_;
  Inbox& inbox_;
};

}  // namespace

void blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int cmdPrint(Client& client, const Args& args) {
  std::string path;
  long count = 0;
  double rate = 0;
  OptionParser([&](const std::string& a) {
    if (!path.empty()) {
      throw usage("print takes one PATH:PORT");
    }
    path = a;
  })
      .value("-n", [&](const std::string& v) { count = countNumber(v, "COUNT"); })
      .value("--rate", [&](const std::string& v) { rate = positiveNumber(v, "the rate"); })
      .parse(args);
  if (path.empty()) {
    throw usage("print needs PATH:PORT");
  }
  const Target t = parseTarget(path, true);
  if (t.port.empty()) {
    throw usage("print needs a port: " + path + " (write PATH:PORT)");
  }
  Component c = client.component(t);
  Port p = client.port(c, t.port);
  const std::string shown = portShown(c, p);
  if (p.portType != "DataOutPort") {
    throw Failure(kRefused, shown + " is " + (p.portType.empty() ? "of no known type" : "a " + printable(p.portType)) +
                                ", not a data out port: print reads what an out port writes");
  }
  const std::string dataType = nvString(p.profile.properties, "dataport.data_type");

  Inbox inbox(rate > 0);
  PortableServer::POA_ptr poa = client.poa();
  InPortCdrServant* servant = new InPortCdrServant(client.orb(), inbox);
  PortableServer::ObjectId_var oid = poa->activate_object(servant);
  servant->_remove_ref();
  CORBA::Object_var ref = poa->id_to_reference(oid.in());
  CORBA::String_var ior = client.orb()->object_to_string(ref.in());

  std::vector<std::pair<std::string, std::string>> props = {
      {"dataport.dataflow_type", "push"},
      {"dataport.interface_type", "corba_cdr"},
      {"dataport.subscription_type", rate > 0 ? "periodic" : "flush"},
      {"dataport.serializer.cdr.endian", "little"},
      {"dataport.corba_cdr.inport_ior", ior.in()},
  };
  if (!dataType.empty()) {
    props.emplace_back("dataport.data_type", dataType);
  }
  if (rate > 0) {
    props.emplace_back("dataport.publisher.push_rate", std::to_string(rate));
    props.emplace_back("dataport.publisher.push_policy", "new");
  }
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("rtctl_print");
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(1);
  prof.ports[0] = RTC::PortService::_duplicate(p.ref.in());
  prof.properties.length(static_cast<CORBA::ULong>(props.size() + 1));
  for (std::size_t i = 0; i < props.size(); ++i) {
    prof.properties[static_cast<CORBA::ULong>(i)].name = CORBA::string_dup(props[i].first.c_str());
    prof.properties[static_cast<CORBA::ULong>(i)].value <<= props[i].second.c_str();
  }
  prof.properties[static_cast<CORBA::ULong>(props.size())].name = CORBA::string_dup("dataport.corba_cdr.inport_ref");
  prof.properties[static_cast<CORBA::ULong>(props.size())].value <<= ref.in();

  RTC::ReturnCode_t rc;
  try {
    rc = p.ref->connect(prof);
  } catch (const CORBA::Exception& e) {
    throw lost(shown, e);
  }
  if (rc != RTC::RTC_OK) {
    throw Failure(kRefused,
                  shown + " refused rtctl's in port: " + returnCodeName(rc) + " (" + returnCodeMeaning(rc) + ")");
  }
  const std::string connectorId(prof.connector_id);
  if (!knownDataType(dataType)) {
    std::cerr << "rtctl print: " << shown << " writes " << (dataType.empty() ? "an unnamed type" : printable(dataType))
              << "; values are shown as bytes" << std::endl;
  }
  if (const std::string state = inactiveState(c); !state.empty()) {
    std::cerr << "rtctl print: " << c.shown << " is not active (" << state
              << "): its ports write nothing until it is activated (rtctl activate " << c.shown << ")" << std::endl;
  }

  // A closed output ends the loop instead of the process, so the connector
  // is still removed.
  ::signal(SIGPIPE, SIG_IGN);
  // Ctrl-C (blocked in every thread since start-up) ends the wait.
  std::atomic<bool> signalled{false};
  std::thread signals([&inbox, &signalled] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    sigwait(&set, &sig);
    signalled = true;
    inbox.stop();
  });
  long printed = 0;
  int code = kDone;
  std::string bytes;
  unsigned long dropped = 0;
  while (count == 0 || printed < count) {
    const bool more = inbox.pop(bytes, dropped);
    reportDropped(dropped);
    if (!more) {
      break;
    }
    Sample s;
    std::string error;
    if (decodeSample(dataType, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false, s, error)) {
      std::cout << formatSample(s) << std::endl;
      if (!std::cout) {
        break;  // the reader has gone (rtctl print ... | head)
      }
    } else {
      std::cerr << "rtctl print: a value that cannot be read: " << error << std::endl;
    }
    ++printed;
  }
  try {
    p.ref->disconnect(connectorId.c_str());
  } catch (const CORBA::Exception& e) {
    std::cerr << "rtctl print: " << lost(shown, e).what() << std::endl;
  }
  try {
    poa->deactivate_object(oid.in());
  } catch (const CORBA::Exception&) {
  }
  // The signal thread is still waiting when COUNT ended the loop: wake it.
  if (!signalled) {
    pthread_kill(signals.native_handle(), SIGTERM);
  }
  signals.join();
  return code;
}

}  // namespace rtctl
