/*
 * Supplies whole Unix-epoch seconds from the platform clock, and a fixed 64-bit hash of text
 * rendered as hex.
 */
#include "core/fingerprint.h"

#include <array>
#include <cstdio>

#include "platform/clock.h"

namespace zuv::core {

std::uint64_t now_unix_secs() {
  // The clock's 100-nanosecond tick count at the Unix epoch. Dividing the difference by 10,000,000
  // gives seconds, so the epoch plus 25,000,000 ticks yields 2.
  constexpr std::int64_t kUnixEpochTicks = 116444736000000000;
  const std::int64_t ticks = platform::clock().utc_filetime_ticks();
  if (ticks < kUnixEpochTicks) return 0;
  return static_cast<std::uint64_t>((ticks - kUnixEpochTicks) / 10'000'000);
}

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // one round per block
    v0 ^= m;
  }
};

}  // namespace

std::string fingerprint_hash(std::string_view text) {
  // Keys are zero, so the initial state is the bare constants.
  std::string message(text);
  message.push_back(static_cast<char>(0xFF));
  SipState s;
  const std::size_t whole = message.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Bytes load little-endian: byte i+7 lands in the top eight bits.
    for (int b = 7; b >= 0; --b) m = (m << 8) | static_cast<unsigned char>(message[i + b]);
    s.compress(m);
  }
  // The last block holds the message length modulo 256 in its top byte. For "abc" the message is 4
  // bytes, so last is 4<<56 over those bytes.
  std::uint64_t last = static_cast<std::uint64_t>(message.size() & 0xFF) << 56;
  for (std::size_t i = whole; i < message.size(); ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(message[i])) << (8 * (i - whole));
  }
  s.compress(last);
  s.v2 ^= 0xFF;
  // Finalisation flips v2 by 0xFF and then runs three rounds, as SipHash-1-3 requires.
  for (int i = 0; i < 3; ++i) s.round();
  const std::uint64_t h = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  std::array<char, 17> digits{};
  // The 17th char holds the terminator, and %016llx zero-pads the hash to 16 digits.
  std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(h));
  return std::string(digits.data(), 16);
}

}  // namespace zuv::core
