// Serialized values checked against their type's layout before decoding:
// every basic data type's own bytes pass and none of their prefixes do;
// lengths a hostile peer writes (4 GiB of doubles in 16 bytes, counts
// whose byte size overflows 32 bits) are refused before anything is
// allocated, and so are bools other than 0 and 1; layouts of composed
// types built at run time.
#include <rtm/DataTypeUtil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

// The largest single allocation while a test watches (the decoder's
// buffers come from operator new).
namespace {
// Both are atomic because any thread of the program, including those the ORB may start, can
// allocate while a test watches.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

void* allocate(std::size_t n) {
  if (watching.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. A failed exchange reloads seen: with 100 stored and n at
    // 300, if another thread writes 500 first, seen becomes 500 and the loop ends with 500 kept.
    while (n > seen && !largest.compare_exchange_weak(seen, n)) {
    }
  }
  // malloc may return null for a size of 0, which would look like exhausted memory, while operator
  // new has to return a pointer even then.
  if (void* p = std::malloc(n != 0 ? n : 1)) {
    return p;
  }
  throw std::bad_alloc();
}
}  // namespace

// These replace the global operators for the whole test program. The deletes have to be replaced
// together with them, since memory from malloc must go back through free.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using RTC::detail::cdrFits;
using RTC::detail::CdrLayout;
using RTC::detail::cdrLayout;
using RTC::detail::cdrLayoutOf;

namespace {
CORBA::ORB_ptr testOrb() {
  // Created on the first call and kept until the program ends. Callers are lent the reference and
  // must not release it.
  static CORBA::ORB_var orb = [] {
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr);
  }();
  return orb.in();
}

std::string unhex(const std::string& text) {
  std::string out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') {
      digits += c;
    }
  }
  // Two digits make one byte, in the order written, so "0000f03f" gives 00, 00, f0, 3f. Spaces
  // were dropped before and only group the digits for the reader.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

template <class T>
void stamp(T& v) {
  // The time is encoded first, as two values of four bytes, so the data of a timed value starts at
  // offset 8.
  v.tm.sec = 1000;
  v.tm.nsec = 500;
}

template <class T, class Item>
T seqOf(std::initializer_list<Item> items) {
  T v;
  stamp(v);
  v.data.length(static_cast<CORBA::ULong>(items.size()));
  CORBA::ULong i = 0;
  for (const Item& x : items) {
    v.data[i++] = x;
  }
  return v;
}

template <class T, class Item>
T scalar(Item x) {
  T v;
  stamp(v);
  v.data = x;
  return v;
}

// Encodes v in both byte orders: the bytes fit and decode to a value
// that encodes the same; no shorter prefix fits or decodes.
template <class T>
void expectOwnBytesOnly(const char* name, const T& v) {
  testOrb();  // wide characters need the ORB's code sets
  for (bool big : {false, true}) {
    std::string bytes;
    RTC::detail::toCdr(v, big, bytes);
    EXPECT_TRUE(cdrFits(cdrLayout<T>(), bytes.data(), bytes.size(), big)) << name << (big ? " big" : " little");
    T back;
    // ASSERT leaves only this helper, so after a failure the calling test still goes on with its
    // next type.
    ASSERT_TRUE(RTC::detail::fromCdr(bytes, big, back)) << name;
    std::string again;
    RTC::detail::toCdr(back, big, again);
    // The generated types have no equality operator, so equal bytes after a second encoding stand
    // for equal values.
    EXPECT_EQ(again, bytes) << name;
    // Runs from the empty prefix up to one byte short of the whole. A TimedShort takes 8 bytes of
    // time and 2 of data, so its prefixes of 0 to 9 bytes all have to be refused.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      const std::string prefix = bytes.substr(0, n);
      T kept;
      EXPECT_FALSE(cdrFits(cdrLayout<T>(), prefix.data(), prefix.size(), big)) << name << " first " << n << " bytes";
      EXPECT_FALSE(RTC::detail::fromCdr(prefix, big, kept)) << name << " first " << n << " bytes";
    }
  }
}
}  // namespace

TEST(CdrLayout, EveryBasicTypeFitsItsOwnBytesAndNoShorterOnes) {
  expectOwnBytesOnly("TimedShort", scalar<RTC::TimedShort>(CORBA::Short(-2)));
  expectOwnBytesOnly("TimedState", scalar<RTC::TimedState>(CORBA::Short(3)));
  expectOwnBytesOnly("TimedUShort", scalar<RTC::TimedUShort>(CORBA::UShort(65000)));
  expectOwnBytesOnly("TimedLong", scalar<RTC::TimedLong>(CORBA::Long(-7)));
  expectOwnBytesOnly("TimedULong", scalar<RTC::TimedULong>(CORBA::ULong(4000000000u)));
  expectOwnBytesOnly("TimedFloat", scalar<RTC::TimedFloat>(CORBA::Float(1.25f)));
  expectOwnBytesOnly("TimedDouble", scalar<RTC::TimedDouble>(CORBA::Double(7.345)));
  expectOwnBytesOnly("TimedChar", scalar<RTC::TimedChar>(CORBA::Char('x')));
  expectOwnBytesOnly("TimedBoolean", scalar<RTC::TimedBoolean>(CORBA::Boolean(1)));
  expectOwnBytesOnly("TimedOctet", scalar<RTC::TimedOctet>(CORBA::Octet(254)));
  expectOwnBytesOnly("TimedWChar", scalar<RTC::TimedWChar>(CORBA::WChar(L'z')));
  {
    RTC::TimedString v;
    stamp(v);
    // The member takes ownership of the pointer and frees it later, so it needs a duplicate and
    // not the literal.
    v.data = CORBA::string_dup("jointPosition");
    expectOwnBytesOnly("TimedString", v);
  }
  {
    RTC::TimedWString v;
    stamp(v);
    v.data = CORBA::wstring_dup(L"wide");
    expectOwnBytesOnly("TimedWString", v);
  }
  expectOwnBytesOnly("TimedShortSeq", seqOf<RTC::TimedShortSeq, CORBA::Short>({1, -2, 3}));
  expectOwnBytesOnly("TimedUShortSeq", seqOf<RTC::TimedUShortSeq, CORBA::UShort>({1, 65000}));
  expectOwnBytesOnly("TimedLongSeq", seqOf<RTC::TimedLongSeq, CORBA::Long>({51, -52, 53}));
  expectOwnBytesOnly("TimedULongSeq", seqOf<RTC::TimedULongSeq, CORBA::ULong>({1, 4000000000u}));
  expectOwnBytesOnly("TimedFloatSeq", seqOf<RTC::TimedFloatSeq, CORBA::Float>({1.5f, -2.5f}));
  expectOwnBytesOnly("TimedDoubleSeq", seqOf<RTC::TimedDoubleSeq, CORBA::Double>({0.5, -1e300, 3}));
  // Even an empty sequence carries its count of four bytes, so a prefix that ends inside the count
  // has to be refused as well.
  expectOwnBytesOnly("TimedDoubleSeqEmpty", seqOf<RTC::TimedDoubleSeq, CORBA::Double>({}));
  expectOwnBytesOnly("TimedCharSeq", seqOf<RTC::TimedCharSeq, CORBA::Char>({'a', 'b'}));
  expectOwnBytesOnly("TimedBooleanSeq", seqOf<RTC::TimedBooleanSeq, CORBA::Boolean>({1, 0}));
  expectOwnBytesOnly("TimedOctetSeq", seqOf<RTC::TimedOctetSeq, CORBA::Octet>({0, 255, 7}));
  expectOwnBytesOnly("TimedWCharSeq", seqOf<RTC::TimedWCharSeq, CORBA::WChar>({L'a', L'b'}));
  {
    RTC::TimedStringSeq v;
    stamp(v);
    // The lengths count the closing NUL and start at multiples of 4. Here the count is at 8, the
    // length 2 of "a" at 12, the length 1 of the empty string at 20 and the length 6 of "three" at
    // 28, which makes 38 bytes.
    v.data.length(3);
    v.data[0] = CORBA::string_dup("a");
    v.data[1] = CORBA::string_dup("");
    v.data[2] = CORBA::string_dup("three");
    expectOwnBytesOnly("TimedStringSeq", v);
  }
  {
    RTC::TimedWStringSeq v;
    stamp(v);
    v.data.length(2);
    v.data[0] = CORBA::wstring_dup(L"x");
    v.data[1] = CORBA::wstring_dup(L"yz");
    expectOwnBytesOnly("TimedWStringSeq", v);
  }
}

// Bytes a peer may put: each declares more than it holds, or holds what
// is no value of the type.
struct HostileBytes {
  const char* name;
  std::function<bool(const std::string&, bool)> decodes;  // fromCdr into the type
  std::function<const CdrLayout&()> layout;
  const char* hex;
  bool big;
};

template <class T>
HostileBytes hostile(const char* name, const char* hex, bool big = false) {
  // The type T is hidden in two functions, so cases of different types fit in one array. std::cref
  // makes the lambda return a reference; returning the layout plainly would copy it, and the
  // function would hand out a reference to a temporary.
  return HostileBytes{name,
                      [](const std::string& b, bool e) {
                        T v;
                        return RTC::detail::fromCdr(b, e, v);
                      },
                      [] { return std::cref(cdrLayout<T>()); }, hex, big};
}

TEST(CdrLayout, LengthsBeyondTheBytesAreRefusedBeforeDecoding) {
  testOrb();
  // After 8 bytes of time comes a count, low byte first unless big is set. 00000080 is 0x80000000
  // shorts and 00000040 is 0x40000000 longs, both 2^32 bytes and so 0 in 32 bits. Doubles start at
  // a multiple of 8, hence the four bytes of padding between the count at 8 and the first element
  // at 16.
  const HostileBytes cases[] = {
      // 0x20000000 doubles: 4 GiB, whose byte count is 0 in 32 bits.
      hostile<RTC::TimedDoubleSeq>("DoublesOverflowing32Bits", "00000000 00000000 00000020 00000000"),
      hostile<RTC::TimedDoubleSeq>("DoublesBigEndian", "00000000 00000000 20000000 00000000", true),
      hostile<RTC::TimedDoubleSeq>("DoublesAllOnes", "00000000 00000000 ffffffff 00000000 0000000000000000"),
      hostile<RTC::TimedDoubleSeq>("OneDoubleMissing", "00000000 00000000 02000000 00000000 000000000000f03f"),
      hostile<RTC::TimedShortSeq>("ShortsOverflowing32Bits", "00000000 00000000 00000080 0000"),
      hostile<RTC::TimedLongSeq>("LongsOverflowing32Bits", "00000000 00000000 00000040 00000000"),
      hostile<RTC::TimedOctetSeq>("OctetsOneShort", "00000000 00000000 05000000 01020304"),
      hostile<RTC::TimedString>("StringAllOnes", "00000000 00000000 ffffffff 61626300"),
      hostile<RTC::TimedStringSeq>("StringsByTheBillion", "00000000 00000000 00000040 01000000 00"),
      hostile<RTC::TimedStringSeq>("SecondStringTooLong", "00000000 00000000 02000000 02000000 61000000 ffffff7f 6200"),
      hostile<RTC::TimedWStringSeq>("WideStringsByTheBillion", "00000000 00000000 00000040 00000000"),
      hostile<RTC::TimedWCharSeq>("WideCharsByTheBillion", "00000000 00000000 000000f0 0200"),
      hostile<RTC::TimedDouble>("ShortDouble", "00000000 00000000 0000f03f"),
      hostile<RTC::TimedString>("StringWithoutNul", "00000000 00000000 03000000 616263"),
      hostile<RTC::TimedString>("StringOfLengthZero", "00000000 00000000 00000000"),
      // A bool is 0 or 1; omniORB copies other octets into bools.
      hostile<RTC::TimedBooleanSeq>("BooleanOfValue92", "00000000 00000000 03000000 01005c"),
      hostile<RTC::TimedBoolean>("BooleanOfValue2", "00000000 00000000 02"),
      hostile<RTC::TimedLong>("NoTime", "0000"),
  };
  for (const HostileBytes& c : cases) {
    const std::string bytes = unhex(c.hex);
    // The layout check is tested by itself first, and the decoder below has to refuse the same
    // bytes.
    EXPECT_FALSE(cdrFits(c.layout(), bytes.data(), bytes.size(), c.big)) << c.name;
    // The maximum is reset for each case, and watching covers the decoding alone, so what the
    // checks and their messages allocate does not count.
    largest = 0;
    watching = true;
    const bool decoded = c.decodes(bytes, c.big);
    watching = false;
    EXPECT_FALSE(decoded) << c.name;
    // 4096 leaves room for small allocations on the way, while a buffer sized from one of the
    // billion-element counts would go far beyond it.
    EXPECT_LE(largest.load(), 4096u) << c.name << ": bytes allocated at once while decoding";
  }
  // The same lengths in the other byte order are small and fit.
  const std::string swapped = unhex("00000000 00000000 00000002 00000000 000000000000f03f 0000000000000040");
  RTC::TimedDoubleSeq v;
  ASSERT_TRUE(RTC::detail::fromCdr(swapped, true, v));
  EXPECT_EQ(v.data.length(), 2u);
}

TEST(CdrLayout, ComposedTypesAreCheckedAtEveryLevel) {
  CORBA::ORB_ptr orb = testOrb();
  // A bound of 0 means that the sequence has no maximum length, so only the bytes present limit
  // the count.
  CORBA::TypeCode_var doubles = orb->create_sequence_tc(0, CORBA::_tc_double);
  CORBA::TypeCode_var rows = orb->create_sequence_tc(0, doubles.in());
  CdrLayout matrix = cdrLayoutOf(rows.in());
  ASSERT_EQ(matrix.kind, CdrLayout::Sequence);
  struct Case {
    const char* name;
    const char* hex;
    bool fits;
  };
  // These values carry no time, so the row count is at 0. TwoRows has a row of one double at 8 and
  // an empty row whose count is at 16. MoreRowsThanBytes declares 64 rows, at least 256 bytes of
  // counts, with 8 bytes left. The last case has one row of 0x20000000 doubles, which is 2^32
  // bytes.
  for (const Case& c : {
           Case{"TwoRows", "02000000 01000000 000000000000f03f 00000000", true},
           Case{"EmptyRows", "03000000 00000000 00000000 00000000", true},
           Case{"MoreRowsThanBytes", "40000000 00000000 00000000", false},
           Case{"InnerRowOverflowing32Bits", "01000000 00000020 00000000", false},
       }) {
    const std::string bytes = unhex(c.hex);
    EXPECT_EQ(cdrFits(matrix, bytes.data(), bytes.size(), false), c.fits) << c.name;
  }

  // An array of four longs and an enum of three names.
  CORBA::TypeCode_var four = orb->create_array_tc(4, CORBA::_tc_long);
  CdrLayout array = cdrLayoutOf(four.in());
  // An array has a fixed size and no count in front, so four longs take 4 * 4 = 16 bytes, and 12
  // bytes hold only three of them.
  EXPECT_EQ(array.minBytes, 16u);
  const std::string twelve(12, '\0');
  const std::string sixteen(16, '\0');
  EXPECT_FALSE(cdrFits(array, twelve.data(), twelve.size(), false));
  EXPECT_TRUE(cdrFits(array, sixteen.data(), sixteen.size(), false));
  CORBA::EnumMemberSeq names;
  names.length(3);
  names[0] = CORBA::string_dup("A");
  names[1] = CORBA::string_dup("B");
  names[2] = CORBA::string_dup("C");
  CORBA::TypeCode_var abc = orb->create_enum_tc("IDL:Test/ABC:1.0", "ABC", names);
  CdrLayout e = cdrLayoutOf(abc.in());
  // An enum travels as its position in four bytes. With three names the positions are 0 to 2, so 2
  // is the last that fits and 3 names nothing.
  const std::string two = unhex("02000000");
  const std::string three = unhex("03000000");
  EXPECT_TRUE(cdrFits(e, two.data(), two.size(), false));
  EXPECT_FALSE(cdrFits(e, three.data(), three.size(), false));

  // A struct with an any: checked up to the any, the rest taken as it is.
  CORBA::StructMemberSeq members;
  members.length(2);
  members[0].name = CORBA::string_dup("items");
  // The member list releases its type codes itself, so borrowed ones have to be duplicated.
  members[0].type = CORBA::TypeCode::_duplicate(doubles.in());
  members[1].name = CORBA::string_dup("extra");
  members[1].type = CORBA::TypeCode::_duplicate(CORBA::_tc_any);
  CORBA::TypeCode_var withAny = orb->create_struct_tc("IDL:Test/WithAny:1.0", "WithAny", members);
  CdrLayout s = cdrLayoutOf(withAny.in());
  ASSERT_EQ(s.members.size(), 2u);
  // The content of an any depends on the type code it carries, so its layout cannot be known
  // beforehand.
  EXPECT_EQ(s.members[1].kind, CdrLayout::Opaque);
  // One double fills offsets 8 to 15 and the any starts at 16, where ffffffff is accepted without
  // being looked at. The second text declares 0x10000000 doubles, 2 GiB, and fails before the any
  // is reached.
  const std::string itemsThenAnything = unhex("01000000 00000000 000000000000f03f ffffffff");
  const std::string tooManyItems = unhex("00000010 00000000 000000000000f03f ffffffff");
  EXPECT_TRUE(cdrFits(s, itemsThenAnything.data(), itemsThenAnything.size(), false));
  EXPECT_FALSE(cdrFits(s, tooManyItems.data(), tooManyItems.size(), false));
}
