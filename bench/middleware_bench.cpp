// Service call through a connected service port versus a plain omniORB
// call on a servant of the same class, both across processes on one host.
//
// The component runs in rtcd (GreeterProvider module); the plain servant
// runs in this program started again with --serve. The client obtains the
// port's provider the way a tool or client does (a connect listing the one
// port) and then calls it.
#include "corvena/testsupport/Rtc.h"

#include "GreeterProvider.h"
#include "RTC.hh"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

using namespace corvena::testsupport;

namespace
{
  std::string g_self;

  int serve(const std::string& iorFile)
  {
    int argc = 3;
    char a0[] = "bench_middleware";
    char a1[] = "-ORBendPoint";
    char a2[] = "giop:tcp:127.0.0.1:";
    char* argv[] = {a0, a1, a2, nullptr};
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(obj.in());
    GreeterSVC_impl servant("plain");
    PortableServer::ObjectId_var oid = poa->activate_object(&servant);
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

  struct Setup
  {
    TempDir dir;
    std::unique_ptr<NameService> names;
    std::unique_ptr<Process> rtcd;
    std::unique_ptr<Process> plain;
    Greeter_var viaPort;
    Greeter_var direct;
    RTC::PortService_var port;

    Setup()
    {
      names.reset(new NameService());
      rtcd.reset(new Process(binDir() + "/rtcd",
                             {"-o", "corba.nameservers:" + names->address(), "-o", "corba.endpoints:127.0.0.1",
                              "-o", "manager.modules.load_path:" + binDir(), "-o",
                              "manager.modules.preload:GreeterProvider.so", "-o",
                              "manager.components.precreate:GreeterProvider"},
                             dir.path(), dir.file("rtcd")));
      std::string name = hostName() + ".host_cxt/GreeterProvider0.rtc";
      if (!waitFor([&] { return names->bound(name); })) {
        throw std::runtime_error("the component did not register");
      }
      CORBA::Object_var obj = names->resolve(name);
      RTC::RTObject_var rtc = RTC::RTObject::_narrow(obj.in());
      RTC::PortServiceList_var ports = rtc->get_ports();
      port = RTC::PortService::_duplicate(ports[0]);
      viaPort = connectOnce();

      std::string iorFile = dir.file("plain.ior");
      plain.reset(new Process(g_self, {"--serve", iorFile}, dir.path(), dir.file("plain")));
      if (!waitFor([&] { return !readFile(iorFile).empty(); })) {
        throw std::runtime_error("the plain server did not start");
      }
      CORBA::Object_var p = orb()->string_to_object(readFile(iorFile).c_str());
      direct = Greeter::_narrow(p.in());
      // Warm both servers up so the first benchmark is not the one paying
      // for connections, lazy start-up and cold caches.
      for (int i = 0; i < 2000; ++i) {
        viaPort->add(i, 1);
        direct->add(i, 1);
      }
    }

    Greeter_ptr connectOnce()
    {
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

    ~Setup()
    {
      rtcd->signal(SIGTERM);
      rtcd->wait();
      plain->signal(SIGTERM);
      plain->wait();
    }
  };

  Setup& setup()
  {
    static Setup s;
    return s;
  }

  void BM_PortCall(benchmark::State& state)
  {
    Greeter_ptr g = setup().viaPort.in();
    for (auto _ : state) {
      benchmark::DoNotOptimize(g->add(1, 2));
    }
  }
  BENCHMARK(BM_PortCall);

  void BM_PlainCall(benchmark::State& state)
  {
    Greeter_ptr g = setup().direct.in();
    for (auto _ : state) {
      benchmark::DoNotOptimize(g->add(1, 2));
    }
  }
  BENCHMARK(BM_PlainCall);

  void BM_PortStringCall(benchmark::State& state)
  {
    Greeter_ptr g = setup().viaPort.in();
    for (auto _ : state) {
      CORBA::String_var s = g->greet("bench");
      benchmark::DoNotOptimize(s.in());
    }
  }
  BENCHMARK(BM_PortStringCall);

  void BM_PlainStringCall(benchmark::State& state)
  {
    Greeter_ptr g = setup().direct.in();
    for (auto _ : state) {
      CORBA::String_var s = g->greet("bench");
      benchmark::DoNotOptimize(s.in());
    }
  }
  BENCHMARK(BM_PlainStringCall);

  // What a plain client pays once to obtain the provider.
  void BM_ConnectAndDisconnect(benchmark::State& state)
  {
    for (auto _ : state) {
      Greeter_var g = setup().connectOnce();
      benchmark::DoNotOptimize(g.in());
    }
  }
  BENCHMARK(BM_ConnectAndDisconnect);
}

int main(int argc, char** argv)
{
  char self[4096] = {0};
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  g_self = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv[0]);
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) {
    return serve(argv[2]);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << "Usage: " << argv[0] << " [benchmark options]\n"
                   "Compares service calls through a connected port with plain omniORB calls.\n";
      benchmark::Initialize(&argc, argv);
      benchmark::PrintDefaultHelp();
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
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
