// libFuzzer entry: arbitrary bytes decoded as TimedStringSeq and
// TimedWStringSeq.
#include "CdrFuzz.h"

namespace {
// Two entries make the selector's lowest bit decide: 0x80 is narrow and 0x81 wide, both big
// endian.
const cdrfuzz::Checker kTypes[] = {cdrfuzz::check<RTC::TimedStringSeq>, cdrfuzz::check<RTC::TimedWStringSeq>};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return cdrfuzz::run(kTypes, std::size(kTypes), data, size);
}

std::vector<std::string> corvenaFuzzSeeds() {
  std::vector<std::string> s;
  RTC::TimedStringSeq narrow;
  narrow.tm.sec = 1;
  narrow.tm.nsec = 2;
  narrow.data.length(3);
  // The element takes over the copy from string_dup and frees it. Encoded, "a" and its NUL fill
  // two bytes, so two bytes of padding precede the next length.
  narrow.data[0] = CORBA::string_dup("a");
  narrow.data[1] = CORBA::string_dup("");
  narrow.data[2] = CORBA::string_dup("three");
  cdrfuzz::addSeed(s, 0, narrow);
  RTC::TimedWStringSeq wide;
  wide.tm.sec = 1;
  wide.tm.nsec = 2;
  wide.data.length(2);
  wide.data[0] = CORBA::wstring_dup(L"x");
  wide.data[1] = CORBA::wstring_dup(L"yz");
  cdrfuzz::addSeed(s, 1, wide);
  return s;
}
