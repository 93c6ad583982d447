// libFuzzer entry: arbitrary bytes decoded as each Timed<X> of a single
// value (short, long, float, double, char, wchar, boolean, octet, ...).
#include "CdrFuzz.h"

namespace {
// A type's position here is its selector, and the indexes passed to addSeed below must match it.
// With 11 entries, selector byte 0x8b gives 11 % 11 = 0, so TimedShort in big endian.
const cdrfuzz::Checker kTypes[] = {
    cdrfuzz::check<RTC::TimedShort>,  cdrfuzz::check<RTC::TimedState>, cdrfuzz::check<RTC::TimedUShort>,
    cdrfuzz::check<RTC::TimedLong>,   cdrfuzz::check<RTC::TimedULong>, cdrfuzz::check<RTC::TimedFloat>,
    cdrfuzz::check<RTC::TimedDouble>, cdrfuzz::check<RTC::TimedChar>,  cdrfuzz::check<RTC::TimedBoolean>,
    cdrfuzz::check<RTC::TimedOctet>,  cdrfuzz::check<RTC::TimedWChar>,
};

// T is named by the caller and V deduced from the argument, which is why the seeds cast each value
// to its exact CORBA type.
template <class T, class V>
T make(V v) {
  T t;
  t.tm.sec = 1000;
  t.tm.nsec = 500;
  t.data = v;
  return t;
}
}  // namespace

// Returns 0 for every input; a finding ends the process through the abort in check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return cdrfuzz::run(kTypes, std::size(kTypes), data, size);
}

std::vector<std::string> corvenaFuzzSeeds() {
  std::vector<std::string> s;
  cdrfuzz::addSeed(s, 0, make<RTC::TimedShort>(CORBA::Short(-2)));
  cdrfuzz::addSeed(s, 1, make<RTC::TimedState>(CORBA::Short(3)));
  // 65000 here and 4000000000 below lie above the signed range of their width, so these seeds set
  // the top bit of the value.
  cdrfuzz::addSeed(s, 2, make<RTC::TimedUShort>(CORBA::UShort(65000)));
  cdrfuzz::addSeed(s, 3, make<RTC::TimedLong>(CORBA::Long(-7)));
  cdrfuzz::addSeed(s, 4, make<RTC::TimedULong>(CORBA::ULong(4000000000u)));
  cdrfuzz::addSeed(s, 5, make<RTC::TimedFloat>(CORBA::Float(1.25f)));
  cdrfuzz::addSeed(s, 6, make<RTC::TimedDouble>(CORBA::Double(7.345)));
  cdrfuzz::addSeed(s, 7, make<RTC::TimedChar>(CORBA::Char('x')));
  cdrfuzz::addSeed(s, 8, make<RTC::TimedBoolean>(CORBA::Boolean(1)));
  cdrfuzz::addSeed(s, 9, make<RTC::TimedOctet>(CORBA::Octet(254)));
  cdrfuzz::addSeed(s, 10, make<RTC::TimedWChar>(CORBA::WChar(L'z')));
  return s;
}
