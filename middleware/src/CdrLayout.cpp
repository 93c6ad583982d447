/*
 * Checks whether a block of CDR bytes can hold a value of a given type, without decoding it.
 * cdrLayoutOf first turns the TypeCode into a tree of layouts carrying minimum sizes. cdrFits then
 * walks that tree with a Reader, which moves forward only when enough bytes remain. The minimum
 * sizes let oversized counts be refused before their elements are visited.
 */
#include <rtm/CdrLayout.h>

#include <algorithm>

namespace RTC {
namespace detail {
namespace {
const int kMaxDepth = 32;
// A quarter of the range, so adding two capped sizes cannot overflow.
const std::uint64_t kNoLimit = UINT64_MAX / 4;

// Divides before multiplying, so the overflow is noticed without happening; a product above the
// cap becomes the cap.
std::uint64_t cappedProduct(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kNoLimit / a) {
    return kNoLimit;
  }
  return a * b;
}

CdrLayout primitive(std::size_t size) {
  CdrLayout l;
  l.kind = CdrLayout::Primitive;
  l.size = size;
  l.minBytes = size;
  return l;
}

CdrLayout simple(CdrLayout::Kind kind, std::uint64_t minBytes) {
  CdrLayout l;
  l.kind = kind;
  l.minBytes = minBytes;
  return l;
}

CdrLayout layoutOf(CORBA::TypeCode_ptr tc, int depth) {
  // Aliases, members and elements each add a level. The limit also ends the descent into a type
  // that contains itself through a sequence.
  if (depth > kMaxDepth) {
    return CdrLayout();
  }
  switch (tc->kind()) {
    case CORBA::tk_alias: {
      CORBA::TypeCode_var content = tc->content_type();
      return layoutOf(content.in(), depth + 1);
    }
    case CORBA::tk_boolean:
      return simple(CdrLayout::Boolean, 1);
    case CORBA::tk_char:
    case CORBA::tk_octet:
      return primitive(1);
    case CORBA::tk_short:
    case CORBA::tk_ushort:
      return primitive(2);
    case CORBA::tk_long:
    case CORBA::tk_ulong:
    case CORBA::tk_float:
      return primitive(4);
    case CORBA::tk_longlong:
    case CORBA::tk_ulonglong:
    case CORBA::tk_double:
      return primitive(8);
    case CORBA::tk_longdouble:
      return primitive(16);
    case CORBA::tk_string:
      return simple(CdrLayout::String, 4);
    case CORBA::tk_wstring:
      return simple(CdrLayout::WString, 4);
    case CORBA::tk_wchar:
      return simple(CdrLayout::WChar, 1);
    case CORBA::tk_enum: {
      CdrLayout l = simple(CdrLayout::Enum, 4);
      // The walk accepts only values below this count: 0 to 2 for an enum of three members.
      l.count = tc->member_count();
      return l;
    }
    case CORBA::tk_struct:
    case CORBA::tk_except: {
      CdrLayout l = simple(CdrLayout::Struct, 0);
      const CORBA::ULong n = tc->member_count();
      for (CORBA::ULong i = 0; i < n; ++i) {
        CORBA::TypeCode_var m = tc->member_type(i);
        l.members.push_back(layoutOf(m.in(), depth + 1));
        // Padding is left out, so this is a lower bound: an octet followed by a double counts 9
        // bytes, although the walk uses 16.
        l.minBytes = std::min(kNoLimit, l.minBytes + l.members.back().minBytes);
      }
      return l;
    }
    case CORBA::tk_sequence:
    case CORBA::tk_array: {
      const bool sequence = tc->kind() == CORBA::tk_sequence;
      CdrLayout l = simple(sequence ? CdrLayout::Sequence : CdrLayout::Array, 0);
      CORBA::TypeCode_var content = tc->content_type();
      l.members.push_back(layoutOf(content.in(), depth + 1));
      if (sequence) {
        l.minBytes = 4;
      } else {
        l.count = tc->length();
        l.minBytes = cappedProduct(l.count, l.members[0].minBytes);
      }
      return l;
    }
    default:
      return CdrLayout();
  }
}

// Reads a value's bytes from the front, with alignment relative to
// the first byte.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}

  // Cannot wrap, because every move of pos_ is checked against size_ first.
  std::size_t remaining() const { return size_ - pos_; }

  bool align(std::size_t n) {
    // Rounds up to a multiple of n: position 5 with n = 4 gives (5 + 3) / 4 * 4 = 8.
    const std::size_t aligned = (pos_ + n - 1) / n * n;
    if (aligned > size_) {
      return false;
    }
    pos_ = aligned;
    return true;
  }

  bool skip(std::uint64_t n) {
    // Compared at 64 bits before the cast below, so a huge count cannot be cut down to a small
    // one.
    if (n > remaining()) {
      return false;
    }
    pos_ += static_cast<std::size_t>(n);
    return true;
  }

  bool ulong(CORBA::ULong& v) {
    if (!align(4) || remaining() < 4) {
      return false;
    }
    const unsigned char* p = data_ + pos_;
    v = big_ ? (CORBA::ULong(p[0]) << 24 | CORBA::ULong(p[1]) << 16 | CORBA::ULong(p[2]) << 8 | p[3])
             : (CORBA::ULong(p[3]) << 24 | CORBA::ULong(p[2]) << 16 | CORBA::ULong(p[1]) << 8 | p[0]);
    pos_ += 4;
    return true;
  }

  // The byte before the next one (0 at the start).
  unsigned char last() const { return pos_ > 0 ? data_[pos_ - 1] : 0; }

  bool octet(CORBA::ULong& v) {
    if (remaining() < 1) {
      return false;
    }
    v = data_[pos_++];
    return true;
  }

  // Set once an Opaque part is met: the rest is not checked.
  bool opaque = false;

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool big_;
};

// count values of the primitive element e at once.
bool skipPrimitives(Reader& r, const CdrLayout& e, std::uint64_t count) {
  // No elements means no padding either. An empty sequence of doubles may end right after its
  // 4-byte length, where aligning to 8 would fail.
  if (count == 0) {
    return true;
  }
  // Alignment stops at 8, so a 16-byte long double is aligned to 8 as well.
  return r.align(std::min<std::size_t>(e.size, 8)) && r.skip(cappedProduct(count, e.size));
}

bool walk(const CdrLayout& l, Reader& r);

// Primitives are skipped in one step, since padding can occur only before the first. Other
// elements are walked singly, because their sizes may differ.
bool walkElements(const CdrLayout& e, std::uint64_t count, Reader& r) {
  if (e.kind == CdrLayout::Primitive) {
    return skipPrimitives(r, e, count);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!walk(e, r)) {
      return false;
    }
    // The position after an opaque part is unknown, so the walk stops here and reports success.
    if (r.opaque) {
      return true;
    }
  }
  return true;
}

bool walk(const CdrLayout& l, Reader& r) {
  CORBA::ULong n = 0;
  switch (l.kind) {
    case CdrLayout::Primitive:
      return skipPrimitives(r, l, 1);
    // Without the n >= 1 test, a zero length would make last() look at the length's own final
    // byte.
    case CdrLayout::String:
      // The length counts the terminating NUL, which must be there.
      return r.ulong(n) && n >= 1 && r.skip(n) && r.last() == 0;
    case CdrLayout::WString:
      // The length is used as a byte count and no terminator is looked for, so zero is accepted.
      return r.ulong(n) && r.skip(n);
    case CdrLayout::WChar:
      // One octet gives the number of bytes that follow.
      return r.octet(n) && r.skip(n);
    case CdrLayout::Boolean:
      return r.octet(n) && n <= 1;
    case CdrLayout::Enum:
      return r.ulong(n) && n < l.count;
    case CdrLayout::Struct:
      for (const CdrLayout& m : l.members) {
        if (!walk(m, r)) {
          return false;
        }
        if (r.opaque) {
          return true;
        }
      }
      return true;
    case CdrLayout::Sequence: {
      if (!r.ulong(n)) {
        return false;
      }
      // Bounded by the bytes left before anything is looked at.
      const CdrLayout& e = l.members[0];
      // An element with a minimum of zero counts as one byte, so the loop cannot run more often
      // than there are bytes left. With 20 bytes left, five 4-byte elements pass and six are
      // refused.
      if (cappedProduct(n, std::max<std::uint64_t>(e.minBytes, 1)) > r.remaining()) {
        return false;
      }
      return walkElements(e, n, r);
    }
    case CdrLayout::Array:
      // Refuses a short buffer before any element is walked: ten doubles need at least 80 bytes.
      if (l.minBytes > r.remaining()) {
        return false;
      }
      return walkElements(l.members[0], l.count, r);
    case CdrLayout::Opaque:
      r.opaque = true;
      return true;
  }
  return false;
}
}  // namespace

CdrLayout cdrLayoutOf(CORBA::TypeCode_ptr tc) {
  if (CORBA::is_nil(tc)) {
    return CdrLayout();
  }
  return layoutOf(tc, 0);
}

// True means the value fits at the front of data; bytes left over after it are not an error. After
// an opaque part, true covers only what came before it.
bool cdrFits(const CdrLayout& layout, const char* data, std::size_t size, bool bigEndian) {
  Reader r(reinterpret_cast<const unsigned char*>(data), size, bigEndian);
  return walk(layout, r);
}
}  // namespace detail
}  // namespace RTC
