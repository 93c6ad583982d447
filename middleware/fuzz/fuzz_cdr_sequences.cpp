// libFuzzer entry: arbitrary bytes decoded as each Timed<X>Seq of single
// values (short, long, float, double, char, wchar, boolean, octet, ...).
#include "CdrFuzz.h"

namespace {
// The order differs from the scalar target's table: wide characters come before booleans here.
// Seed indexes follow this order, and with ten entries selector 10 wraps round to TimedShortSeq.
const cdrfuzz::Checker kTypes[] = {
    cdrfuzz::check<RTC::TimedShortSeq>, cdrfuzz::check<RTC::TimedUShortSeq>, cdrfuzz::check<RTC::TimedLongSeq>,
    cdrfuzz::check<RTC::TimedULongSeq>, cdrfuzz::check<RTC::TimedFloatSeq>,  cdrfuzz::check<RTC::TimedDoubleSeq>,
    cdrfuzz::check<RTC::TimedCharSeq>,  cdrfuzz::check<RTC::TimedWCharSeq>,  cdrfuzz::check<RTC::TimedBooleanSeq>,
    cdrfuzz::check<RTC::TimedOctetSeq>,
};

// Callers name Item as well, since a list such as {0.5, -1e300, 3} mixes double and int and could
// not be deduced.
template <class T, class Item>
T make(std::initializer_list<Item> items) {
  T t;
  t.tm.sec = 1000;
  t.tm.nsec = 500;
  // The length has to be set first: indexing a CORBA sequence does not grow it.
  t.data.length(static_cast<CORBA::ULong>(items.size()));
  CORBA::ULong i = 0;
  for (const Item& x : items) {
    t.data[i++] = x;
  }
  return t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return cdrfuzz::run(kTypes, std::size(kTypes), data, size);
}

std::vector<std::string> corvenaFuzzSeeds() {
  std::vector<std::string> s;
  // In each seed the element count sits at offset 9, after the selector byte and eight bytes of
  // time. That is 1 + 4 * 2, one of the places where the plain driver writes its extreme lengths.
  cdrfuzz::addSeed(s, 0, make<RTC::TimedShortSeq, CORBA::Short>({1, -2, 3}));
  cdrfuzz::addSeed(s, 1, make<RTC::TimedUShortSeq, CORBA::UShort>({1, 65000}));
  cdrfuzz::addSeed(s, 2, make<RTC::TimedLongSeq, CORBA::Long>({51, -52, 53}));
  cdrfuzz::addSeed(s, 3, make<RTC::TimedULongSeq, CORBA::ULong>({1, 4000000000u}));
  cdrfuzz::addSeed(s, 4, make<RTC::TimedFloatSeq, CORBA::Float>({1.5f, -2.5f}));
  cdrfuzz::addSeed(s, 5, make<RTC::TimedDoubleSeq, CORBA::Double>({0.5, -1e300, 3}));
  cdrfuzz::addSeed(s, 6, make<RTC::TimedCharSeq, CORBA::Char>({'a', 'b'}));
  cdrfuzz::addSeed(s, 7, make<RTC::TimedWCharSeq, CORBA::WChar>({L'a', L'b'}));
  cdrfuzz::addSeed(s, 8, make<RTC::TimedBooleanSeq, CORBA::Boolean>({1, 0}));
  cdrfuzz::addSeed(s, 9, make<RTC::TimedOctetSeq, CORBA::Octet>({0, 255, 7}));
  return s;
}
