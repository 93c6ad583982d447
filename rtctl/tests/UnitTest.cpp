// The pure parts of rtctl: paths, options, system file words, data port bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "Cdr.h"
#include "FileLines.h"
#include "ObjectIdentity.h"
#include "Options.h"
#include "Text.h"

using namespace rtctl;

namespace {

// When bad is set, only the refusal is checked and the three expected parts are not read. An empty
// server means that the path had no leading slash or nothing after it.
struct PathCase {
  const char* text;
  bool allowPort;
  const char* server;
  const char* name;
  const char* port;
  bool bad;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.text; }

class RtctlPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(RtctlPaths, SplitIntoServerNameAndPort) {
  const PathCase& c = GetParam();
  if (c.bad) {
    try {
      parseTarget(c.text, c.allowPort);
      FAIL() << "accepted " << c.text;
    } catch (const Failure& f) {
      // Only the exit code is compared here; the wording of some refusals is checked in
      // PortAndComponentTargets.
      EXPECT_EQ(f.code(), kUsage);
    }
    return;
  }
  const Target t = parseTarget(c.text, c.allowPort);
  EXPECT_EQ(t.server, c.server);
  EXPECT_EQ(t.name, c.name);
  EXPECT_EQ(t.port, c.port);
}

// A leading slash makes the first part the server: "/host/a.cxt/" gives server "host" and name
// "a.cxt", with the closing slash dropped. Without it the whole path is a name. An empty part, as
// in "a.cxt//b.rtc", is refused, and so is a colon with no port after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtctlPaths,
    ::testing::Values(
        PathCase{"/localhost:2809/vm.host_cxt/Arm0.rtc", false, "localhost:2809", "vm.host_cxt/Arm0.rtc", "", false},
        PathCase{"/localhost:2809/vm.host_cxt/Arm0.rtc:Common", true, "localhost:2809", "vm.host_cxt/Arm0.rtc",
                 "Common", false},
        // The colon of the naming service address is no port.
        PathCase{"/127.0.0.1:4000", true, "127.0.0.1:4000", "", "", false},
        PathCase{"/127.0.0.1:4000/", false, "127.0.0.1:4000", "", "", false},
        PathCase{"/host/a.cxt/", false, "host", "a.cxt", "", false}, PathCase{"/", false, "", "", "", false},
        PathCase{"vm.host_cxt/Arm0.rtc:Arm0.Common", true, "", "vm.host_cxt/Arm0.rtc", "Arm0.Common", false},
        PathCase{"Arm0:Common", true, "", "Arm0", "Common", false}, PathCase{"Arm0", false, "", "Arm0", "", false},
        PathCase{"Arm0:Common", false, "", "", "", true},  // no port wanted
        PathCase{"Arm0:", true, "", "", "", true}, PathCase{"", true, "", "", "", true},
        PathCase{"//a.rtc", false, "", "", "", true}, PathCase{"a.cxt//b.rtc", false, "", "", "", true}));

// The two wrappers differ in what they demand: one insists on a port, the other refuses it. Both
// report through Failure with the usage code.
TEST(RtctlTargets, PortAndComponentTargets) {
  const Target t = portTarget("/h:1/a.cxt/Arm0.rtc:Common");
  EXPECT_EQ(t.server, "h:1");
  EXPECT_EQ(t.name, "a.cxt/Arm0.rtc");
  EXPECT_EQ(t.port, "Common");
  EXPECT_EQ(componentTarget("Arm0").name, "Arm0");
  const struct {
    const char* text;
    // Chooses the wrapper to call: true for portTarget, false for componentTarget.
    bool port;
    const char* error;
  } bad[] = {
      {"Arm0", true, "a port is needed: Arm0 (write PATH:PORT)"},
      {":Common", true, "a component path is needed before the port: :Common"},
      {"Arm0:Common", false, "a port is not expected here: Arm0:Common"},
  };
  for (const auto& c : bad) {
    try {
      // The conditional only picks the call, and its result is dropped because a throw is
      // expected. ADD_FAILURE lets the loop go on to the other cases, where FAIL would leave the
      // test.
      c.port ? portTarget(c.text) : componentTarget(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), kUsage) << c.text;
      EXPECT_STREQ(f.what(), c.error);
    }
  }
}

struct OptionCase {
  std::vector<std::string> args;
  // For a case that ends in an error this holds what was handled before it, so it also proves that
  // nothing ran afterwards.
  std::vector<std::string> seen;  // what the handlers saw, in order
  const char* error;              // "" when the pass ends well
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  for (const std::string& a : c.args) {
    *os << "'" << a << "' ";
  }
}

class RtctlOptions : public ::testing::TestWithParam<OptionCase> {};

// -l a flag, -n and --name take a value (-n refuses "bad"); from the third
// operand on, words starting with '-' are operands too.
TEST_P(RtctlOptions, OnePassInOrder) {
  const OptionCase& c = GetParam();
  // All handlers write to this one log, which is how the order across operands, flags and values
  // becomes visible.
  std::vector<std::string> seen;
  int operands = 0;
  OptionParser parser([&](const std::string& w) {
    // The count is shared with the dashOperandsWhen condition below. With "a" and "b" seen it is
    // 2, and "-5" is then an operand; after "a" alone the same word is an unknown option.
    ++operands;
    seen.push_back(w);
  });
  parser.flag("-l", [&] { seen.push_back("-l"); })
      .value("-n",
             [&](const std::string& v) {
               if (v == "bad") {
                 // An error thrown by a value handler has to come out of parse() with its text
                 // unchanged.
                 throw usage("-n refuses " + v);
               }
               seen.push_back("-n=" + v);
             })
      .value("--name", [&](const std::string& v) { seen.push_back("--name=" + v); })
      .dashOperandsWhen([&] { return operands >= 2; });
  // It stays empty when parse() returns normally, which matches the "" of the cases that end well.
  std::string error;
  try {
    parser.parse(c.args);
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), kUsage);
    error = f.what();
  }
  EXPECT_EQ(error, c.error);
  // The log is compared after an error too: for "a", "-z", "-l" it must hold just "a".
  EXPECT_EQ(seen, c.seen);
}

// The value cases pin down that a word after a value option is not looked at: "-n" followed by
// "-l" gives the value "-l" and no flag. A lone "-" counts as an operand.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtctlOptions,
    ::testing::Values(OptionCase{{}, {}, ""},
                      OptionCase{{"a", "-l", "-n", "3", "b", "--name", "x"}, {"a", "-l", "-n=3", "b", "--name=x"}, ""},
                      // A value is the next word whatever it looks like.
                      OptionCase{{"-n", "-l", "--name", "--name"}, {"-n=-l", "--name=--name"}, ""},
                      OptionCase{{"-", "a"}, {"-", "a"}, ""}, OptionCase{{"a", "-n"}, {"a"}, "option -n needs a value"},
                      // The first error ends the pass.
                      OptionCase{{"a", "-z", "-l"}, {"a"}, "unknown option -z"},
                      OptionCase{{"-n", "bad", "-l"}, {}, "-n refuses bad"},
                      OptionCase{{"--l"}, {}, "unknown option --l"},
                      // Past two operands: '-' words are operands, known options still options.
                      OptionCase{{"a", "b", "-5", "-l", "-z"}, {"a", "b", "-5", "-l", "-z"}, ""},
                      OptionCase{{"a", "-5"}, {"a"}, "unknown option -5"}));

TEST(RtctlOptionParser, AnOperandHandlerMayRefuse) {
  std::string only;
  OptionParser parser([&](const std::string& w) {
    if (!only.empty()) {
      throw usage("one operand only");
    }
    only = w;
  });
  parser.value("-t", [](const std::string&) {});
  try {
    // The last "-t" has no value and would raise another error if the pass went on. Getting the
    // operand handler's text shows that the pass ended at "b".
    parser.parse({"a", "-t", "1", "b", "-t"});
    ADD_FAILURE() << "accepted two operands";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "one operand only");
  }
  // The refusal is thrown before the assignment, so the first operand is still there.
  EXPECT_EQ(only, "a");
}

struct WordsCase {
  const char* line;
  std::vector<std::string> words;
};

void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.line; }

class RtctlWords : public ::testing::TestWithParam<WordsCase> {};

// Checks splitWords against the expected words, then uses quoteWord and splitWords together as a
// round trip, so that a word written to a line by one is read back the same by the other.
TEST_P(RtctlWords, SplitLikeAShellAndQuoteBack) {
  const WordsCase& c = GetParam();
  EXPECT_EQ(splitWords(c.line), c.words);
  // Quoting each word and splitting the result gives the words again.
  std::string joined;
  for (const std::string& w : c.words) {
    // The blank after each word keeps neighbours apart. An empty word survives only if quoteWord
    // writes quotes for it, which the case {"p", ""} needs.
    joined += quoteWord(w) + " ";
  }
  EXPECT_EQ(splitWords(joined), c.words) << joined;
}

// Quotes group text but do not end a word, so a"b c"d is the one word "ab cd". A '#' starts a
// comment only outside quotes, and a CR at the line end is dropped as blank space.
INSTANTIATE_TEST_SUITE_P(Cases, RtctlWords,
                         ::testing::Values(WordsCase{"", {}}, WordsCase{"   # only a comment", {}},
                                           WordsCase{"conf A.rtc set program_file /tmp/p.txt",
                                                     {"conf", "A.rtc", "set", "program_file", "/tmp/p.txt"}},
                                           WordsCase{"\tactivate  A.rtc\r", {"activate", "A.rtc"}},
                                           WordsCase{"conf A set p \"two words\" # why",
                                                     {"conf", "A", "set", "p", "two words"}},
                                           WordsCase{"x \"say \\\"hi\\\" \\\\ \"", {"x", "say \"hi\" \\ "}},
                                           WordsCase{"a\"b c\"d", {"ab cd"}}, WordsCase{"p \"\"", {"p", ""}},
                                           WordsCase{"p \"#not a comment\"", {"p", "#not a comment"}}));

// The open quote must not be closed silently at the end of the line, since the value would then be
// a guess.
TEST(RtctlWords, AnUnterminatedQuoteIsAUsageError) {
  try {
    splitWords("conf A set p \"open");
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.code(), kUsage);
  }
}

// The wire cuts a name or value at a NUL, so the step would act on another
// name than the file says.
TEST(RtctlWords, ANulInTheLineIsAUsageError) {
  // The lengths 21, 18 and 1 are given because a string built from the literal alone would stop at
  // the NUL. They place it inside a plain word, inside quotes and as the whole line.
  for (const std::string& line :
       {std::string("connect A\0x.rtc:p B:q", 21), std::string("conf A set p \"v\0w\"", 18), std::string("\0", 1)}) {
    try {
      splitWords(line);
      ADD_FAILURE() << "accepted a line of " << line.size() << " bytes with a NUL";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), kUsage);
      EXPECT_STREQ(f.what(), "a NUL character in the line");
    }
  }
}

// A control byte becomes \x and two lower-case hex digits, so LF turns into \x0a. 0x7f is escaped
// as well, while bytes from 0x80 on must pass or UTF-8 names would be broken up.
TEST(RtctlPrintable, ControlCharactersAreEscapedTheRestKept) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"CorvenaRTC_6Axes0.rtc", "CorvenaRTC_6Axes0.rtc"},
      {"a\x1b[31mred", "a\\x1b[31mred"},
      {"bell\a", "bell\\x07"},
      {"two\nlines.rtc", "two\\x0alines.rtc"},
      {"tab\tcr\r", "tab\\x09cr\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"C:\\path", "C:\\path"},  // a backslash stays, as print shows data
      {"\xe3\x82\xa2\xe3\x83\xbc\xe3\x83\xa0", "\xe3\x82\xa2\xe3\x83\xbc\xe3\x83\xa0"},  // UTF-8 text stays
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable(c.in), c.out);
  }
}

// ---- system file lines --------------------------------------------------------

// A stream of `byte` that never ends, like a device.
class EndlessBuffer : public std::streambuf {
 public:
  // The block is filled once and handed out again and again, so the stream costs 4096 bytes of
  // memory however much is read.
  explicit EndlessBuffer(char byte) : chunk_(4096, byte) {}

 protected:
  // The stream calls this when the block is used up. Resetting the pointers to its start, and
  // never returning end of file, makes the stream endless.
  int_type underflow() override {
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    ++refills;
    return traits_type::to_int_type(chunk_[0]);
  }

 public:
  // Blocks handed out so far; times 4096 this is an upper bound on the bytes the reader took.
  int refills = 0;

 private:
  std::string chunk_;
};

// A stream with no bytes has no lines, and a closing LF does not add an empty one. A last line
// without LF still counts.
TEST(RtctlFileLines, LinesWithinTheBounds) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"empty", "", {}},
      {"two lines", "a b\nc\n", {"a b", "c"}},
      {"last line without LF", "a\nb", {"a", "b"}},
      {"empty lines kept", "\n\nx\n", {"", "", "x"}},
      {"line at the bound", std::string(16, 'x') + "\n", {std::string(16, 'x')}},
      {"CR stays for the word splitter", "a\r\n", {"a\r"}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    // The bounds are 64 bytes for the file and 16 for a line. The LF is not part of the line
    // length: 16 characters and an LF are accepted.
    EXPECT_EQ(readLines(in, "f.sys", 64, 16), c.lines) << c.what;
  }
}

// The large file has 10 + 1 + 60 = 71 bytes and no line over 10, so only the file bound can refuse
// it. A line that is too long is reported by number, even when no LF ends it.
TEST(RtctlFileLines, PastABoundIsAUsageErrorNamingFileAndLine) {
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"long second line", "ok\n" + std::string(17, 'x') + "\n", "f.sys:2: a line longer than 16 bytes"},
      {"long last line", std::string(17, 'x'), "f.sys:1: a line longer than 16 bytes"},
      {"file too large", std::string(10, 'a') + "\n" + std::string(60, '\n'), "f.sys is larger than 64 bytes"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    try {
      readLines(in, "f.sys", 64, 16);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code(), kUsage) << c.what;
      // rfind with position 0 tests for a prefix only, so the message may go on after the expected
      // part.
      EXPECT_EQ(std::string(f.what()).rfind(c.message, 0), 0u) << c.what << ": " << f.what();
    }
  }
}

TEST(RtctlFileLines, AnEndlessStreamIsReadOnlyToTheBound) {
  // The two bytes reach different bounds: without a line end the 1024-byte line limit is passed,
  // while endless empty lines can be stopped only by the limit of 1 MiB for the whole input.
  for (const char byte : {'\0', '\n'}) {  // no line end at all, or endless empty lines
    EndlessBuffer endless(byte);
    std::istream in(&endless);
    EXPECT_THROW(readLines(in, "/dev/zero", 1 << 20, 1024), Failure);
    // 1 MiB is 256 blocks of 4096 bytes; the 4 more leave room for reading slightly ahead.
    EXPECT_LE(endless.refills, (1 << 20) / 4096 + 4);
  }
}

// ---- object identity from an IOR ------------------------------------------------

// A stringified IOR with one IIOP 1.2 profile (and a tagged profile of
// another kind before it), in either byte order.
class IorWriter {
 public:
  // The first byte tells the byte order of what follows, 1 for little-endian. It belongs to the
  // data, so alignment is counted from it.
  explicit IorWriter(bool little) : little_(little) { out_.push_back(little ? 1 : 0); }
  void ulong(std::uint32_t v) { number(v, 4); }
  void ushort(std::uint32_t v) { number(v, 2); }
  void octets(const std::vector<std::uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void string(const std::string& s) {
    // A CDR string length includes the closing NUL: "h" is written as length 2, 'h', 0.
    ulong(static_cast<std::uint32_t>(s.size() + 1));
    octets(std::vector<std::uint8_t>(s.begin(), s.end()));
    out_.push_back(0);
  }
  const std::vector<std::uint8_t>& bytes() const { return out_; }

 private:
  void number(std::uint32_t v, std::size_t n) {
    // Numbers start at a multiple of their own size, counted from the order byte. After the order
    // byte and two version bytes the size is 3, so a four-byte number gets one byte of padding.
    while (out_.size() % n) {
      out_.push_back(0xee);  // padding is skipped whatever it holds
    }
    for (std::size_t i = 0; i < n; ++i) {
      // The shift picks the byte for position i. Port 2809 is 0x0af9: little-endian writes f9 0a,
      // big-endian 0a f9.
      const std::size_t shift = 8 * (little_ ? i : n - 1 - i);
      out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  bool little_;
  std::vector<std::uint8_t> out_;
};

// Builds the profile in a writer of its own, because it is an encapsulation with its own order
// byte and its own alignment. The finished bytes then go into the outer IOR as a plain octet
// sequence, after their length.
std::string iorText(bool little, const std::string& host, std::uint32_t port, const std::vector<std::uint8_t>& key) {
  IorWriter profile(little);
  profile.octets({1, 2});
  profile.string(host);
  profile.ushort(port);
  profile.ulong(static_cast<std::uint32_t>(key.size()));
  profile.octets(key);
  IorWriter ior(little);
  ior.string("IDL:omg.org/CosNaming/NamingContextExt:1.0");
  // Two profiles follow, and the wanted one is second, so a reader has to step over the first by
  // its length.
  ior.ulong(2);
  ior.ulong(1);  // TAG_MULTIPLE_COMPONENTS
  ior.ulong(3);
  // Three bytes leave the position unaligned, so the next tag is preceded by a padding byte that
  // the reader must skip.
  ior.octets({1, 0, 0});
  ior.ulong(0);  // TAG_INTERNET_IOP
  ior.ulong(static_cast<std::uint32_t>(profile.bytes().size()));
  ior.octets(profile.bytes());
  std::string text = "IOR:";
  static const char digits[] = "0123456789abcdef";
  for (std::uint8_t b : ior.bytes()) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The identity is host, port and the key in hex, here ff004e53 for the four key bytes. The zero
// byte in the key shows that the key is not handled as a C string.
TEST(RtctlObjectIdentity, AddressAndKeyOfTheIiopProfile) {
  const std::vector<std::uint8_t> key = {0xff, 0x00, 0x4e, 0x53};
  for (bool little : {true, false}) {
    EXPECT_EQ(objectIdentity(iorText(little, "127.0.0.1", 2809, key)), "127.0.0.1:2809/ff004e53") << little;
  }
  // One byte order or the other names the same object.
  EXPECT_EQ(objectIdentity(iorText(true, "h", 1, key)), objectIdentity(iorText(false, "h", 1, key)));
  // Another key, another port: another object.
  EXPECT_NE(objectIdentity(iorText(true, "h", 1, key)), objectIdentity(iorText(true, "h", 1, {0xff, 0x01})));
  // The same key on another port belongs to another server process, so the two must not compare
  // equal.
  EXPECT_NE(objectIdentity(iorText(true, "h", 1, key)), objectIdentity(iorText(true, "h", 2, key)));
}

// Unusable text gives an empty identity and no exception. The list covers another URL scheme, an
// odd number of digits, digits that are not hex and two cuts. The first cut takes the three key
// bytes and one byte of their length; the second ends inside the type id.
TEST(RtctlObjectIdentity, AnythingElseHasNone) {
  const std::string good = iorText(true, "127.0.0.1", 2809, {1, 2, 3});
  for (const std::string& text :
       {std::string(""), std::string("corbaloc:iiop:h:1/NameService"), std::string("IOR:"), std::string("IOR:0"),
        std::string("IOR:zz"), good.substr(0, good.size() - 8), good.substr(0, 40)}) {
    EXPECT_EQ(objectIdentity(text), "") << text;
  }
}

// Blanks are removed before the digits are paired, so the groups in the cases are only for the
// eye.
std::vector<std::uint8_t> bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') {
      digits += c;
    }
  }
  // The condition i + 1 < size keeps the pair inside the string. It also ends at once for no
  // digits, and would leave out a single digit at the end.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct CdrCase {
  const char* what;
  const char* type;
  const char* hex;
  // The byte order is passed to the decoder from outside, as the sample bytes hold no order mark.
  bool big;
  bool ok;
  const char* printed;  // formatSample, or a part of the error
};

void PrintTo(const CdrCase& c, std::ostream* os) { *os << c.what; }

class RtctlCdr : public ::testing::TestWithParam<CdrCase> {};

// Bytes as real out ports send them.
TEST_P(RtctlCdr, DecodesWhatOutPortsSend) {
  const CdrCase& c = GetParam();
  const std::vector<std::uint8_t> b = bytes(c.hex);
  Sample s;
  std::string error;
  const bool ok = decodeSample(c.type, b.data(), b.size(), c.big, s, error);
  // Stops on a mismatch, because the expected text is a printed sample in one case and part of an
  // error in the other.
  ASSERT_EQ(ok, c.ok) << error << " / " << s.value;
  if (ok) {
    EXPECT_EQ(formatSample(s), c.printed);
  } else {
    EXPECT_NE(error.find(c.printed), std::string::npos) << error;
  }
}

// The bytes start with seconds and nanoseconds, four each: 7320296b read little-endian is
// 0x6b292073, or 1797857395. A sequence length brings the position to 12, so doubles follow after
// four bytes of padding, up to offset 16. In the string sequence the same rule puts two bytes
// between "a" and the next length.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtctlCdr,
    ::testing::Values(
        CdrCase{"long", "IDL:RTC/TimedLong:1.0", "00000000 00000000 01000000", false, true, "[0.000000000] 1"},
        CdrCase{"long stamped", "IDL:RTC/TimedLong:1.0", "7320296b 00fa3429 18000000", false, true,
                "[1797857395.691337728] 24"},
        CdrCase{"negative long", "IDL:RTC/TimedLong:1.0", "00000000 00000000 feffffff", false, true,
                "[0.000000000] -2"},
        CdrCase{"double", "IDL:RTC/TimedDouble:1.0", "00000000 00000000 e17a14ae47611d40", false, true,
                "[0.000000000] 7.345"},
        CdrCase{"long seq", "IDL:RTC/TimedLongSeq:1.0", "00000000 00000000 03000000 33000000 34000000 35000000", false,
                true, "[0.000000000] [51, 52, 53]"},
        // Padding after the length is skipped whatever it holds.
        CdrCase{"double seq, padding not zero", "IDL:RTC/TimedDoubleSeq:1.0",
                "00000000 00000000 02000000 a77f0000 b81e85eb51583f40 5c8fc2f5282c4040", false, true,
                "[0.000000000] [31.345, 32.345]"},
        CdrCase{"double seq stamped", "IDL:RTC/TimedDoubleSeq:1.0",
                "6b20296b 2dd0110f 03000000 00000000 000000000000f03f 0000000000000040 0000000000000840", false, true,
                "[1797857387.252825645] [1, 2, 3]"},
        CdrCase{"empty double seq", "IDL:RTC/TimedDoubleSeq:1.0", "8021296b 2424ef06 00000000", false, true,
                "[1797857664.116335652] []"},
        CdrCase{"big-endian long", "IDL:RTC/TimedLong:1.0", "00000000 00000000 0000000d", true, true,
                "[0.000000000] 13"},
        CdrCase{"short", "IDL:RTC/TimedShort:1.0", "00000000 00000000 f6ff", false, true, "[0.000000000] -10"},
        CdrCase{"float", "IDL:RTC/TimedFloat:1.0", "00000000 00000000 0000c03f", false, true, "[0.000000000] 1.5"},
        CdrCase{"boolean seq", "IDL:RTC/TimedBooleanSeq:1.0", "00000000 00000000 02000000 0100", false, true,
                "[0.000000000] [true, false]"},
        CdrCase{"string", "IDL:RTC/TimedString:1.0", "00000000 00000000 03000000 686900", false, true,
                "[0.000000000] hi"},
        // A value cannot send escape sequences to the terminal.
        CdrCase{"string with control characters", "IDL:RTC/TimedString:1.0", "00000000 00000000 04000000 1b5b4a00",
                false, true, "[0.000000000] \\x1b[J"},
        CdrCase{"string seq", "IDL:RTC/TimedStringSeq:1.0",
                "00000000 00000000 02000000 02000000 6100 0000 03000000 622200", false, true,
                "[0.000000000] [\"a\", \"b\\\"\"]"},
        CdrCase{"other type as bytes", "IDL:RTC/TimedPose2D:1.0", "01000000 02000000 abcd", false, true,
                "[1.000000002] 2 bytes: abcd"},
        CdrCase{"too short", "IDL:RTC/TimedDouble:1.0", "00000000 00000000 e17a14ae", false, false, "ends early"},
        CdrCase{"sequence longer than the data", "IDL:RTC/TimedLongSeq:1.0", "00000000 00000000 ff000000 01000000",
                false, false, "beyond the data"},
        CdrCase{"bytes left over", "IDL:RTC/TimedLong:1.0", "00000000 00000000 01000000 02", false, false,
                "left over"}),
    [](const ::testing::TestParamInfo<CdrCase>& info) {
      std::string n = info.param.what;
      for (char& ch : n) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return n;
    });

// A number without a name must still print as something useful, so 9 gives "code 9". The meanings
// are compared only with each other, which leaves their wording free to change.
TEST(RtctlReturnCodes, NamesAndMeanings) {
  EXPECT_EQ(returnCodeName(0), "RTC_OK");
  EXPECT_EQ(returnCodeName(2), "BAD_PARAMETER");
  EXPECT_EQ(returnCodeName(5), "PRECONDITION_NOT_MET");
  EXPECT_EQ(returnCodeName(9), "code 9");
  EXPECT_NE(returnCodeMeaning(2), returnCodeMeaning(5));
  EXPECT_EQ(stateName(3), "Error");
}

}  // namespace
