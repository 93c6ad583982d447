// libFuzzer entry: arbitrary bytes decoded as TimedString and TimedWString.
#include "CdrFuzz.h"

namespace {
// The order must match the indexes given to addSeed below: 0 narrow, 1 wide.
const cdrfuzz::Checker kTypes[] = {cdrfuzz::check<RTC::TimedString>, cdrfuzz::check<RTC::TimedWString>};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return cdrfuzz::run(kTypes, std::size(kTypes), data, size);
}

std::vector<std::string> corvenaFuzzSeeds() {
  std::vector<std::string> s;
  RTC::TimedString narrow;
  narrow.tm.sec = 1;
  narrow.tm.nsec = 2;
  // The member owns and frees the copy. Its encoded length is 14, the 13 characters plus the NUL.
  narrow.data = CORBA::string_dup("jointPosition");
  cdrfuzz::addSeed(s, 0, narrow);
  RTC::TimedWString wide;
  wide.tm.sec = 1;
  wide.tm.nsec = 2;
  wide.data = CORBA::wstring_dup(L"wide");
  cdrfuzz::addSeed(s, 1, wide);
  return s;
}
