/*
 * Prints the number sequences that arrive at a data in port. Each execution cycle reads the port
 * into in_, and print() writes that as one line and remembers it in last_. Pushed values are all
 * printed, even repeated ones, whereas a pulled value is printed only if it differs from the last
 * line.
 */
#include "SeqConsumer.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace {
const char* const kProfile[] = {"implementation_id",
                                "SeqConsumer",
                                "type_name",
                                "SeqConsumer",
                                "description",
                                "Prints the TimedDoubleSeq values its in port receives",
                                "version",
                                "1.0.0",
                                "vendor",
                                "Corvena",
                                "category",
                                "Example",
                                "activity_type",
                                "PERIODIC",
                                "kind",
                                "DataFlowComponent",
                                "max_instance",
                                "1",
                                "language",
                                "C++",
                                "lang_type",
                                "compile",
                                ""};

// Equal means the same time stamp, length and elements. The comparison is exact, so data holding a
// NaN always counts as changed.
bool same(const RTC::TimedDoubleSeq& a, const RTC::TimedDoubleSeq& b) {
  if (a.tm.sec != b.tm.sec || a.tm.nsec != b.tm.nsec || a.data.length() != b.data.length()) {
    return false;
  }
  for (CORBA::ULong i = 0; i < a.data.length(); ++i) {
    if (a.data[i] != b.data[i]) {
      return false;
    }
  }
  return true;
}
}  // namespace

// Ties the port to in_: each successful read() puts its value there, where print() and same() look
// for it.
SeqConsumer::SeqConsumer(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager), inIn_("in", in_) {}

SeqConsumer::~SeqConsumer() = default;

RTC::ReturnCode_t SeqConsumer::onInitialize() {
  addInPort("in", inIn_);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SeqConsumer::onExecute(RTC::UniqueId) {
  if (inIn_.isNew()) {
    // Pushed values: every one, in order.
    while (inIn_.isNew()) {
      if (inIn_.read()) {
        print();
      }
    }
  } else if (inIn_.read() && (!printed_ || !same(in_, last_))) {
    // A pull connection answers its newest value on every read: print
    // it when it changed.
    print();
  }
  return RTC::RTC_OK;
}

void SeqConsumer::print() {
  std::ostringstream line;
  char stamp[32];
  // Nanoseconds are padded to nine digits, so 5 prints as .000000005 and not .5. Two 32-bit
  // numbers, the dot and the end mark need at most 22 bytes.
  std::snprintf(stamp, sizeof stamp, "%u.%09u", static_cast<unsigned>(in_.tm.sec), static_cast<unsigned>(in_.tm.nsec));
  line << getInstanceName() << ": " << stamp << " [";
  for (CORBA::ULong i = 0; i < in_.data.length(); ++i) {
    line << (i ? ", " : "") << in_.data[i];
  }
  line << "]\n";
  std::cout << line.str() << std::flush;
  // Done for pushed values too, so a later pull is compared with whatever was printed last.
  last_ = in_;
  printed_ = true;
}

extern "C" void SeqConsumerInit(RTC::Manager* manager) {
  coil::Properties profile(kProfile);
  manager->registerFactory(profile, RTC::Create<SeqConsumer>, RTC::Delete<SeqConsumer>);
}
