// rtctl print against a producer in a manager daemon: each value printed
// once, a note for a component that writes nothing yet, and a bounded buffer
// while the output does not keep up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>

#include "RtctlFixtures.h"

using namespace rtctltest;

namespace {

// One SeqProducer0 (out "out", TimedDoubleSeq) with `params` in its own
// manager daemon whose execution context runs at `rate` Hz.
class RtctlProducer : public RtctlTest {
 protected:
  void startProducer(const std::string& params, int rate) {
    const std::string work = tmp_.dir("producer/x");
    writeFile(work + "/rtc.conf", rtcConf() + "exec_cxt.periodic.rate: " + std::to_string(rate) + "\n");
    producer_ =
        std::make_unique<Process>(programPath("rtcd"),
                                  std::vector<std::string>{"-o", "manager.modules.load_path:" + binDir(), "-o",
                                                           "manager.modules.preload:SeqProducer.so", "-o",
                                                           "manager.components.precreate:SeqProducer?" + params},
                                  work, tmp_.file("producer"));
    producer = waitForComponent(names_, hostName() + ".host_cxt/SeqProducer0.rtc");
    ASSERT_FALSE(CORBA::is_nil(producer.in())) << producer_->err();
  }
  std::size_t connections() {
    RTC::PortService_var p = findPort(producer.in(), "out");
    RTC::ConnectorProfileList_var list = p->get_connector_profiles();
    return list->length();
  }
  // The first number of each printed value ("[SEC.NSEC] [k, ...]").
  static std::vector<int> firstNumbers(const std::string& out) {
    std::vector<int> numbers;
    static const std::regex value(R"(^\[\d+\.\d{9}\] \[(\d+)[,\]])");
    std::istringstream in(out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      numbers.push_back(std::regex_search(line, m, value) ? std::stoi(m[1]) : -1);
    }
    return numbers;
  }

  std::unique_ptr<Process> producer_;
  RTC::RTObject_var producer;
};

TEST_F(RtctlProducer, AnInactiveComponentIsSaidOnceAndItsValuesFollowItsActivation) {
  startProducer("count=2&length=1", 50);
  auto print = start({"print", "SeqProducer0:out", "-n", "2"});
  ASSERT_TRUE(waitFor([&] { return contains(print->err(), "is not active") || !print->running(); })) << print->err();
  EXPECT_TRUE(contains(print->err(), "rtctl print: " + hostName() +
                                         ".host_cxt/SeqProducer0.rtc is not active (Inactive): its ports write "
                                         "nothing until it is activated"))
      << print->err();
  ASSERT_TRUE(print->running()) << print->err();
  EXPECT_EQ(print->out(), "");
  ASSERT_EQ(rtctl({"activate", "SeqProducer0"}).code, 0);
  ASSERT_EQ(print->wait(), 0) << print->err();
  EXPECT_EQ(firstNumbers(print->out()), (std::vector<int>{1, 2})) << print->out();
  EXPECT_EQ(countLinesWith(print->err(), "is not active"), 1) << print->err();
}

// A periodic connection sends the newest value again every period; a value
// written once is printed once, and -n counts values printed.
TEST_F(RtctlProducer, AtARateEachValueIsPrintedOnceWhenItArrives) {
  startProducer("count=3&length=2", 4);  // a value every 250 ms
  auto print = start({"print", "SeqProducer0:out", "--rate", "25", "-n", "3"});
  ASSERT_TRUE(waitFor([&] { return connections() == 1 || !print->running(); })) << print->err();
  ASSERT_EQ(rtctl({"activate", "SeqProducer0"}).code, 0);
  ASSERT_EQ(print->wait(), 0) << print->err();
  EXPECT_EQ(firstNumbers(print->out()), (std::vector<int>{1, 2, 3})) << print->out();
  EXPECT_EQ(connections(), 0u);
}

// Closes a descriptor when it goes.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

// Values of about 800 KB while rtctl's output is stalled (a pipe nobody
// reads): rtctl keeps the newest few, its memory stays bounded, and once the
// output moves again it says how many it dropped and prints the rest.
TEST_F(RtctlProducer, AStalledOutputKeepsABoundedBufferAndSaysHowManyWereDropped) {
  constexpr int kValues = 300;
  startProducer("count=" + std::to_string(kValues) + "&length=100000&verbose=1", 500);
  const std::string fifo = tmp_.file("print.out");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::unique_ptr<Process> print;
  Descriptor reader;  // closed before rtctl is stopped, so a blocked write ends
  reader.fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader.fd, 0);
  print = std::make_unique<Process>(programPath("rtctl"), std::vector<std::string>{"print", "SeqProducer0:out"},
                                    tmp_.path(), Logs{fifo, tmp_.file("print.err")}, env({}));
  ASSERT_TRUE(waitFor([&] { return connections() == 1 || !print->running(); })) << print->err();
  const long before = residentKiB(print->pid());
  ASSERT_GT(before, 0);
  ASSERT_EQ(rtctl({"activate", "SeqProducer0"}).code, 0);
  ASSERT_TRUE(waitFor([&] {
    return contains(producer_->out(), "write " + std::to_string(kValues) + " ") || !print->running();
  })) << producer_->out();
  ASSERT_TRUE(print->running()) << print->err();
  // 300 values of 800 KB would be 240 MB; the buffer holds at most 16 MiB.
  const long during = residentKiB(print->pid());
  EXPECT_LT(during - before, 80 * 1024) << "from " << before << " KiB to " << during << " KiB";

  // The output moves again: what was kept is printed, after the count of
  // what was dropped.
  std::string out;
  unsigned long dropped = 0;
  const std::regex said(R"(rtctl print: (\d+) values dropped: the output did not keep up)");
  auto drain = [&] {
    char chunk[1 << 16];
    ssize_t n;
    while ((n = ::read(reader.fd, chunk, sizeof chunk)) > 0) {
      out.append(chunk, static_cast<std::size_t>(n));
    }
  };
  ASSERT_TRUE(waitFor([&] {
    drain();
    std::smatch m;
    const std::string err = print->err();
    if (dropped == 0 && std::regex_search(err, m, said)) {
      dropped = std::stoul(m[1]);
    }
    return dropped > 0 && !out.empty() && out.back() == '\n' &&
           static_cast<unsigned long>(countLinesWith(out, "]")) + dropped == kValues;
  })) << print->err()
      << "\n"
      << countLinesWith(out, "]") << " values printed";
  EXPECT_GT(dropped, 200u);
  const std::vector<int> numbers = firstNumbers(out);
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.front(), 1);       // printing when the output stalled
  EXPECT_EQ(numbers.back(), kValues);  // the newest are kept
  print->signal(SIGINT);
  int code = -1;
  EXPECT_TRUE(waitFor([&] {
    drain();
    code = print->wait(0);
    return code != -1;
  }));
  EXPECT_EQ(code, 0) << print->err();
  EXPECT_EQ(connections(), 0u);
}

}  // namespace
