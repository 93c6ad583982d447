/*
 * Produces a numbered series of double sequences on one data port, at most one per execution
 * cycle. The init function registers a factory with the manager; onInitialize reads the settings
 * and adds the port before any cycle runs. onExecute then fills out_ and has outOut_ send it, with
 * written_ serving both as the number of the current value and as the progress towards count_.
 */
#include "SeqProducer.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {
// Keys and values alternate, so entries are added or removed in pairs; a lone string would turn
// later values into keys.
const char* const kProfile[] = {"implementation_id",
                                "SeqProducer",
                                "type_name",
                                "SeqProducer",
                                "description",
                                "Writes numbered TimedDoubleSeq values on its out port",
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

// A whole number from a property, else fallback.
unsigned long number(const std::string& text, unsigned long fallback, unsigned long max) {
  if (text.empty()) {
    return fallback;
  }
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  // strtoul accepts a minus sign and wraps the result, hence the look at the first character. On
  // overflow it returns ULONG_MAX, which exceeds both limits used here. For "12x" end stops at the
  // x, so the fallback applies.
  if (end == nullptr || *end != '\0' || text[0] == '-' || v > max) {
    std::cerr << "SeqProducer: ignoring '" << text << "' (a whole number up to " << max << " expected)" << std::endl;
    return fallback;
  }
  return v;
}
}  // namespace

SeqProducer::SeqProducer(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager), outOut_("out", out_) {}

SeqProducer::~SeqProducer() = default;

RTC::ReturnCode_t SeqProducer::onInitialize() {
  coil::Properties& p = getProperties();
  length_ = number(p.getProperty("length"), 7, 100000);
  count_ = number(p.getProperty("count"), 0, 4000000000UL);
  const std::string v = p.getProperty("verbose");
  verbose_ = v == "YES" || v == "yes" || v == "1";
  addOutPort("out", outOut_);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t SeqProducer::onExecute(RTC::UniqueId) {
  if (count_ != 0 && written_ >= count_) {
    return RTC::RTC_OK;
  }
  // Counted before the write and whatever its result, so a failed write still uses up a number.
  // Nothing resets written_, so a later activation carries on from here.
  ++written_;
  out_.data.length(static_cast<CORBA::ULong>(length_));
  for (CORBA::ULong i = 0; i < out_.data.length(); ++i) {
    // With the default length of 7, value 2 holds 2.0 up to 3.5.
    out_.data[i] = static_cast<double>(written_) + 0.25 * i;
  }
  RTC::setTimestamp(out_);
  const bool ok = outOut_.write();
  if (verbose_) {
    std::ostringstream line;
    line << "write " << written_ << (ok ? " true" : " false");
    for (RTC::DataPortStatus s : outOut_.getStatusList()) {
      line << ' ' << RTC::toString(s);
    }
    line << '\n';
    std::cout << line.str() << std::flush;
  }
  return RTC::RTC_OK;
}

extern "C" void SeqProducerInit(RTC::Manager* manager) {
  coil::Properties profile(kProfile);
  manager->registerFactory(profile, RTC::Create<SeqProducer>, RTC::Delete<SeqProducer>);
}
