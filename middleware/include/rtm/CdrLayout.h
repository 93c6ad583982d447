// The shape of a data type's plain CDR encoding, read from its TypeCode,
// and the check that serialized bytes can hold a value of that shape:
// every sequence and string length fits the bytes that follow it, every
// boolean is 0 or 1. Bytes that pass decode without allocating more than
// a small multiple of their size (omniORB alone trusts a sequence length
// whose byte count overflows 32 bits) and without invalid bools.
#ifndef RTM_CDRLAYOUT_H
#define RTM_CDRLAYOUT_H

#include <omniORB4/CORBA.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace RTC {
namespace detail {
struct CdrLayout {
  enum Kind {
    Primitive,  // size bytes, aligned to min(size, 8)
    String,     // unsigned long length (at least 1), then that many octets, the last NUL
    WString,    // unsigned long length, then at least that many octets
    WChar,      // one octet length, then that many octets (GIOP 1.2)
    Boolean,    // one octet, 0 or 1 (any other is no bool)
    Sequence,   // unsigned long count, then count elements
    Array,      // count elements
    Struct,     // the members in order
    Enum,       // unsigned long below count
    Opaque      // not checked: the check accepts the rest of the bytes
  };
  Kind kind = Opaque;
  std::size_t size = 0;
  CORBA::ULong count = 0;
  // Struct: the members; Sequence, Array: the element.
  std::vector<CdrLayout> members;
  // The fewest bytes one value takes (at least 1 for a sequence
  // element).
  std::uint64_t minBytes = 0;
};

// The layout of values of type tc (aliases resolved). Kinds without a
// plain length rule (any, object references, unions, value types) and
// types nested deeper than 32 levels become Opaque.
CdrLayout cdrLayoutOf(CORBA::TypeCode_ptr tc);

// True when size bytes at data can hold one value of layout in the
// given byte order (bytes after the value are allowed).
bool cdrFits(const CdrLayout& layout, const char* data, std::size_t size, bool bigEndian);
}  // namespace detail
}  // namespace RTC

#endif
