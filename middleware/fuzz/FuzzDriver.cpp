// The fuzz targets as plain programs (no libFuzzer): every seed, every
// prefix of it, and every seed with each aligned unsigned long replaced by
// lengths a hostile peer writes, then each file named on the command line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
std::vector<std::string> corvenaFuzzSeeds();

// No input of a few bytes may make the decoder allocate much at once
// (libFuzzer has its own limit).
namespace {
const std::size_t kLargestAllocation = 64u << 20;

void* allocate(std::size_t n) {
  if (n > kLargestAllocation) {
    std::fprintf(stderr, "finding: %zu bytes allocated at once\n", n);
    std::abort();
  }
  if (void* p = std::malloc(n != 0 ? n : 1)) {
    return p;
  }
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {
void one(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--help") {
    std::printf(
        "usage: %s [FILE...]\nRuns the built-in seeds and their variants, then each FILE, "
        "through the target; a finding aborts.\n",
        argv[0]);
    return 0;
  }
  const std::uint32_t lengths[] = {0, 1, 2, 7, 0x7fffffff, 0x80000000u, 0x20000000, 0x40000000, 0xffffffffu};
  std::size_t runs = 0;
  for (const std::string& seed : corvenaFuzzSeeds()) {
    for (std::size_t n = 0; n <= seed.size(); ++n) {
      one(seed.substr(0, n));
      ++runs;
    }
    // The value's bytes start after the selector: unsigned longs sit at
    // 1 + 4k.
    for (std::size_t at = 1; at + 4 <= seed.size(); at += 4) {
      for (std::uint32_t v : lengths) {
        for (bool big : {false, true}) {
          std::string m = seed;
          for (int b = 0; b < 4; ++b) {
            const int shift = big ? 8 * (3 - b) : 8 * b;
            m[at + b] = static_cast<char>((v >> shift) & 0xff);
          }
          one(m);
          ++runs;
        }
      }
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
      return 2;
    }
    one(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    ++runs;
  }
  std::printf("%zu inputs, no finding\n", runs);
  return 0;
}
