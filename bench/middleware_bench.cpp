// Service call through a connected service port versus a plain omniORB
// call on a servant of the same class, both across processes on one host;
// and one TimedDoubleSeq of 7 values written on a data out port (push,
// flush) to an in port in another process versus a plain put of the same
// bytes.
//
// The component runs in rtcd (GreeterProvider module); the plain servant
// runs in this program started again with --serve. The client obtains the
// port's provider the way a tool or client does (a connect listing the one
// port) and then calls it.
#include "corvena/testsupport/Rtc.h"

#include "DataPort.hh"
#include "GreeterProvider.h"
#include "RTC.hh"

#include <rtm/OutPort.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>
#include <iostream>
#include <memory>

using namespace corvena::testsupport;

namespace {
std::string g_self;

// Serves the servant make() returns on loopback until SIGTERM or SIGINT;
// its reference is written to iorFile once it answers.
template <class Make>
int serveObject(const std::string& iorFile, Make make) {
  int argc = 3;
  char a0[] = "bench_middleware";
  char a1[] = "-ORBendPoint";
  char a2[] = "giop:tcp:127.0.0.1:";
  char* argv[] = {a0, a1, a2, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj.in());
  auto servant = make();
  PortableServer::ObjectId_var oid = poa->activate_object(servant.get());
  CORBA::Object_var ref = poa->id_to_reference(oid.in());
  CORBA::String_var ior = orb->object_to_string(ref.in());
  {
    std::ofstream out(iorFile + ".tmp");
    out << ior.in();
  }
  std::rename((iorFile + ".tmp").c_str(), iorFile.c_str());
  poa->the_POAManager()->activate();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  poa->deactivate_object(oid.in());
  orb->destroy();
  return 0;
}

// An InPortCdr object that only answers: the plain side of the data
// port benchmark.
class PlainInPortCdr : public virtual POA_OpenRTM::InPortCdr {
 public:
  OpenRTM::PortStatus put(const OpenRTM::CdrData&) override { return OpenRTM::PORT_OK; }
};

// rtcd on names with module loaded and one component of type created.
std::unique_ptr<Process> startManager(NameService& names, const TempDir& dir, const std::string& module,
                                      const std::string& type) {
  return std::unique_ptr<Process>(
      new Process(binDir() + "/rtcd",
                  {"-o", "corba.nameservers:" + names.address(), "-o", "corba.endpoints:127.0.0.1", "-o",
                   "manager.modules.load_path:" + binDir(), "-o", "manager.modules.preload:" + module, "-o",
                   "manager.components.precreate:" + type},
                  dir.path(), dir.file("rtcd")));
}

// This program again with flag (--serve or --serve-cdr), its files
// named name; the object it serves. what names it in the error.
CORBA::Object_ptr startPlain(const TempDir& dir, const std::string& flag, const std::string& name,
                             const std::string& what, std::unique_ptr<Process>& plain) {
  const std::string iorFile = dir.file(name + ".ior");
  plain.reset(new Process(g_self, {flag, iorFile}, dir.path(), dir.file(name)));
  if (!waitFor([&] { return !readFile(iorFile).empty(); })) {
    throw std::runtime_error(what + " did not start");
  }
  return orb()->string_to_object(readFile(iorFile).c_str());
}

struct Setup {
  TempDir dir;
  std::unique_ptr<NameService> names;
  std::unique_ptr<Process> rtcd;
  std::unique_ptr<Process> plain;
  Greeter_var viaPort;
  Greeter_var direct;
  RTC::PortService_var port;

  Setup() {
    names.reset(new NameService());
    rtcd = startManager(*names, dir, "GreeterProvider.so", "GreeterProvider");
    std::string name = hostName() + ".host_cxt/GreeterProvider0.rtc";
    if (!waitFor([&] { return names->bound(name); })) {
      throw std::runtime_error("the component did not register");
    }
    CORBA::Object_var obj = names->resolve(name);
    RTC::RTObject_var rtc = RTC::RTObject::_narrow(obj.in());
    RTC::PortServiceList_var ports = rtc->get_ports();
    port = RTC::PortService::_duplicate(ports[0]);
    viaPort = connectOnce();

    CORBA::Object_var p = startPlain(dir, "--serve", "plain", "the plain server", plain);
    direct = Greeter::_narrow(p.in());
    // Warm both servers up so the first benchmark is not the one paying
    // for connections, lazy start-up and cold caches.
    for (int i = 0; i < 2000; ++i) {
      viaPort->add(i, 1);
      direct->add(i, 1);
    }
  }

  Greeter_ptr connectOnce() {
    RTC::ConnectorProfile prof;
    prof.name = CORBA::string_dup("bench");
    prof.connector_id = CORBA::string_dup("");
    prof.ports.length(1);
    prof.ports[0] = RTC::PortService::_duplicate(port.in());
    if (port->connect(prof) != RTC::RTC_OK) {
      throw std::runtime_error("connect failed");
    }
    Greeter_ptr g = Greeter::_nil();
    for (CORBA::ULong i = 0; i < prof.properties.length(); ++i) {
      if (std::strcmp(prof.properties[i].name, "port.Greeter.greeter") == 0) {
        const char* ior = nullptr;
        prof.properties[i].value >>= ior;
        CORBA::Object_var o = orb()->string_to_object(ior);
        g = Greeter::_narrow(o.in());
      }
    }
    port->disconnect(prof.connector_id);
    return g;
  }

  ~Setup() {
    rtcd->signal(SIGTERM);
    rtcd->wait();
    plain->signal(SIGTERM);
    plain->wait();
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_PortCall(benchmark::State& state) {
  Greeter_ptr g = setup().viaPort.in();
  for (auto _ : state) {
    benchmark::DoNotOptimize(g->add(1, 2));
  }
}
BENCHMARK(BM_PortCall);

void BM_PlainCall(benchmark::State& state) {
  Greeter_ptr g = setup().direct.in();
  for (auto _ : state) {
    benchmark::DoNotOptimize(g->add(1, 2));
  }
}
BENCHMARK(BM_PlainCall);

void BM_PortStringCall(benchmark::State& state) {
  Greeter_ptr g = setup().viaPort.in();
  for (auto _ : state) {
    CORBA::String_var s = g->greet("bench");
    benchmark::DoNotOptimize(s.in());
  }
}
BENCHMARK(BM_PortStringCall);

void BM_PlainStringCall(benchmark::State& state) {
  Greeter_ptr g = setup().direct.in();
  for (auto _ : state) {
    CORBA::String_var s = g->greet("bench");
    benchmark::DoNotOptimize(s.in());
  }
}
BENCHMARK(BM_PlainStringCall);

// What a plain client pays once to obtain the provider.
void BM_ConnectAndDisconnect(benchmark::State& state) {
  for (auto _ : state) {
    Greeter_var g = setup().connectOnce();
    benchmark::DoNotOptimize(g.in());
  }
}
BENCHMARK(BM_ConnectAndDisconnect);

// An out port of this process connected (push, flush) to SeqConsumer's
// in port in rtcd, and a plain InPortCdr object in another process.
struct DataSetup {
  TempDir dir;
  std::unique_ptr<Process> rtcd;
  std::unique_ptr<Process> plain;
  RTC::TimedDoubleSeq value;
  RTC::OutPort<RTC::TimedDoubleSeq> out{"out", value};
  OpenRTM::InPortCdr_var direct;

  DataSetup() {
    NameService& names = *setup().names;
    rtcd = startManager(names, dir, "SeqConsumer.so", "SeqConsumer");
    RTC::RTObject_var rtc = waitForComponent(names, hostName() + ".host_cxt/SeqConsumer0.rtc");
    if (CORBA::is_nil(rtc.in())) {
      throw std::runtime_error("the consumer did not register");
    }
    RTC::PortService_var in = findPort(rtc.in(), "in");
    CORBA::Object_var obj = orb()->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj.in());
    poa->the_POAManager()->activate();
    out.activate(poa.in());
    if (connectPorts(out.getPortRef(), in.in(), "bench") != RTC::RTC_OK) {
      throw std::runtime_error("the data ports did not connect");
    }

    CORBA::Object_var p = startPlain(dir, "--serve-cdr", "plaincdr", "the plain InPortCdr server", plain);
    direct = OpenRTM::InPortCdr::_narrow(p.in());

    value.data.length(7);
    for (CORBA::ULong i = 0; i < 7; ++i) {
      value.data[i] = 0.1 * i;
    }
    for (int i = 0; i < 2000; ++i) {
      out.write();
      direct->put(plainBytes());
    }
  }

  // The bytes write() sends, for the plain call.
  const OpenRTM::CdrData& plainBytes() {
    static OpenRTM::CdrData data = [this] {
      std::string b;
      RTC::detail::toCdr(value, false, b);
      OpenRTM::CdrData d;
      d.length(static_cast<CORBA::ULong>(b.size()));
      std::memcpy(d.get_buffer(), b.data(), b.size());
      return d;
    }();
    return data;
  }

  ~DataSetup() {
    out.disconnect_all();
    out.deactivate();
    rtcd->signal(SIGTERM);
    rtcd->wait();
    plain->signal(SIGTERM);
    plain->wait();
  }
};

DataSetup& dataSetup() {
  static DataSetup s;
  return s;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Each iteration: one write() through the connected port and one plain
// put of the same 72 bytes, timed apart; p50 of both and their ratio.
void BM_DataPortFlushWrite(benchmark::State& state) {
  DataSetup& d = dataSetup();
  const OpenRTM::CdrData& bytes = d.plainBytes();
  std::vector<double> port;
  std::vector<double> plain;
  bool allOk = true;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    RTC::setTimestamp(d.value);
    const auto t0 = clock::now();
    allOk = d.out.write() && allOk;
    const auto t1 = clock::now();
    OpenRTM::PortStatus s = d.direct->put(bytes);
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(s);
    port.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    plain.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  if (!allOk) {
    state.SkipWithError("a write failed");
  }
  const double p50Port = percentile(port, 0.5);
  const double p50Plain = percentile(plain, 0.5);
  state.counters["write_p50_us"] = p50Port;
  state.counters["write_p99_us"] = percentile(port, 0.99);
  state.counters["plain_p50_us"] = p50Plain;
  state.counters["plain_p99_us"] = percentile(plain, 0.99);
  state.counters["p50_ratio"] = p50Plain > 0 ? p50Port / p50Plain : 0;
  state.counters["p50_ratio_goal"] = 1.5;
}
BENCHMARK(BM_DataPortFlushWrite)->Iterations(20000);
}  // namespace

int main(int argc, char** argv) {
  char self[4096] = {0};
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  g_self = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
    return serveObject(argv[2], [] { return std::unique_ptr<GreeterSVC_impl>(new GreeterSVC_impl("plain")); });
  }
  if (argc == 3 && std::strcmp(argv[1], "--serve-cdr") == 0) {
    return serveObject(argv[2], [] { return std::unique_ptr<PlainInPortCdr>(new PlainInPortCdr()); });
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << "Usage: " << argv[0]
                << " [benchmark options]\n"
                   "Compares service calls through a connected port, and data written on a\n"
                   "connected data port, with plain omniORB calls.\n";
      benchmark::Initialize(&argc, argv);
      benchmark::PrintDefaultHelp();
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  {
    // This program's ORB serves the data out port: on loopback only.
    int oargc = 3;
    char o0[] = "bench_middleware";
    char o1[] = "-ORBendPoint";
    char o2[] = "giop:tcp:127.0.0.1:";
    char* oargv[] = {o0, o1, o2, nullptr};
    CORBA::ORB_init(oargc, oargv);
  }
  try {
    setup();  // start the servers before measuring; clean up if they fail
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << std::endl;
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
