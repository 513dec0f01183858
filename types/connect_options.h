// Connect options: a set of TConnectOption whose ordinal n is client
// capability bit 2^n.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace corvanta {

enum TConnectOption : std::uint8_t {
  coLongPassword,
  coFoundRows,
  coLongFlag,
  coConnectDatabase,
  coNoSchema,
  coCompress,
  coODBC,
  coLocalFiles,
  coIgnoreSpaces,
  coInteractive,
  coSSL,
};

class TConnectOptions {
 public:
  constexpr TConnectOptions() = default;
  constexpr TConnectOptions(std::initializer_list<TConnectOption> options) {
    for (TConnectOption o : options) bits_ |= static_cast<std::uint16_t>(1u << o);
  }
  constexpr bool Contains(TConnectOption o) const { return (bits_ >> o) & 1u; }
  constexpr void Include(TConnectOption o) { bits_ |= static_cast<std::uint16_t>(1u << o); }
  constexpr void Exclude(TConnectOption o) { bits_ &= static_cast<std::uint16_t>(~(1u << o)); }
  // The client capability bits.
  constexpr std::uint32_t Bits() const { return bits_; }
  constexpr bool operator==(const TConnectOptions&) const = default;

 private:
  std::uint16_t bits_ = 0;
};

}  // namespace corvanta
