// Reading the CDR bytes a data port sends (CdrData: plain CDR of the data
// struct, no byte-order octet, alignment counted from the first byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtctl {

struct Sample {
  std::uint32_t sec = 0;
  std::uint32_t nsec = 0;
  std::string value;  // readable: 42, 1.5, "text", [1, 2, 3]
};

// True when `typeId` (a data port's dataport.data_type, e.g.
// "IDL:RTC/TimedDoubleSeq:1.0") is one of the basic types shown as values.
bool knownDataType(const std::string& typeId);

// Decodes one value of `typeId`. Types that are not known are shown as their
// time stamp and the remaining bytes in hex. Returns false with `error` set
// when the bytes are too short or malformed for the type.
bool decodeSample(const std::string& typeId, const std::uint8_t* data, std::size_t size, bool bigEndian, Sample& out,
                  std::string& error);

// "[sec.nnnnnnnnn] value", as print writes it.
std::string formatSample(const Sample& s);

}  // namespace rtctl
