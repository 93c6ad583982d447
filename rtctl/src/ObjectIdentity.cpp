/*
 * Decodes the hex of a stringified reference into bytes and walks its CDR structure to the first
 * IIOP profile, whose host, port and object key form the result. One Encapsulation reads the outer
 * structure and a second one the profile body, since each has its own byte order and alignment.
 * Both check bounds on every read and throw when the data runs out, which objectIdentity turns
 * into an empty result.
 */
#include "ObjectIdentity.h"

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rtctl {

namespace {

constexpr std::uint32_t kTagInternetIop = 0;

// A CDR encapsulation: its first octet is the byte order, alignment counts
// from that octet.
class Encapsulation {
 public:
  // Reading the byte order octet leaves pos_ at 1, so later alignment counts it in. Empty data
  // throws here.
  Encapsulation(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { little_ = octet() != 0; }
  std::uint8_t octet() {
    need(1);
    return data_[pos_++];
  }
  std::uint32_t ulong() { return number(4); }
  std::uint32_t ushort() { return number(2); }
  // `n` octets as they are.
  const std::uint8_t* octets(std::size_t n) {
    need(n);
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }

 private:
  void need(std::size_t n) const {
    // Alignment can move pos_ past the end, so that is tested first; otherwise size_ - pos_ would
    // wrap to a huge number.
    if (pos_ > size_ || n > size_ - pos_) {
      throw std::out_of_range("short IOR");
    }
  }
  std::uint32_t number(std::size_t n) {
    // Rounds up to a multiple of n: for n = 4, position 5 becomes 8 and position 8 stays.
    pos_ = (pos_ + n - 1) / n * n;
    need(n);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Takes the most significant byte first in either order: bytes 34 12 read as little endian
      // give 0x1234.
      const std::uint32_t b = data_[pos_ + (little_ ? n - 1 - i : i)];
      v = (v << 8) | b;
    }
    pos_ += n;
    return v;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool little_ = false;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

}  // namespace

std::string objectIdentity(const std::string& ior) {
  if (ior.size() < 4 || ior.compare(0, 4, "IOR:") != 0 || (ior.size() - 4) % 2 != 0) {
    return "";
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve((ior.size() - 4) / 2);
  for (std::size_t i = 4; i < ior.size(); i += 2) {
    const int hi = hexDigit(ior[i]), lo = hexDigit(ior[i + 1]);
    if (hi < 0 || lo < 0) {
      return "";
    }
    bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  try {
    Encapsulation top(bytes.data(), bytes.size());
    // The arguments nest safely in order: the length is read before octets() skips that many
    // bytes.
    top.octets(top.ulong());  // repository id
    const std::uint32_t profiles = top.ulong();
    for (std::uint32_t k = 0; k < profiles; ++k) {
      const std::uint32_t tag = top.ulong();
      const std::uint32_t length = top.ulong();
      const std::uint8_t* body = top.octets(length);
      // The body has been skipped already, so the next profile can be read from here.
      if (tag != kTagInternetIop) {
        continue;
      }
      Encapsulation profile(body, length);
      profile.octets(2);  // IIOP version
      const std::uint32_t hostLength = profile.ulong();
      const std::uint8_t* host = profile.octets(hostLength);
      const std::uint32_t port = profile.ushort();
      const std::uint32_t keyLength = profile.ulong();
      const std::uint8_t* key = profile.octets(keyLength);
      // The host string counts its terminating NUL.
      std::string hostText(reinterpret_cast<const char*>(host), hostLength);
      while (!hostText.empty() && hostText.back() == '\0') {
        hostText.pop_back();
      }
      // The key is in hex because it is arbitrary binary data.
      return hostText + ":" + std::to_string(port) + "/" + hex(key, keyLength);
    }
  } catch (const std::out_of_range&) {
  }
  return "";
}

}  // namespace rtctl
