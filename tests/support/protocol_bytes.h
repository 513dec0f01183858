// Byte builders for the payloads of the pre-4.1 protocol, shared by the
// decoder tests and the scripted-server tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::test {

inline std::string LittleEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::string LengthCoded(std::uint64_t value) {
  if (value < 251) return LittleEndian(value, 1);
  if (value < 0x10000) return "\xFC" + LittleEndian(value, 2);
  if (value < 0x1000000) return "\xFD" + LittleEndian(value, 3);
  return "\xFE" + LittleEndian(value, 8);
}

inline std::string LengthCodedString(const std::string& text) { return LengthCoded(text.size()) + text; }

// OK payload of a server with CLIENT_TRANSACTIONS, without message.
inline std::string Ok(std::uint64_t affected = 0, std::uint64_t insertId = 0, std::uint16_t status = 2) {
  return std::string(1, '\0') + LengthCoded(affected) + LengthCoded(insertId) + LittleEndian(status, 2);
}

// Error payload in the pre-4.1 form (no SQL state).
inline std::string Error(std::uint16_t number, const std::string& text) {
  return "\xFF" + LittleEndian(number, 2) + text;
}

// A descriptor row in the pre-4.1 layout: table, name, 3-byte length,
// 1-byte type, flags and decimals (3 bytes with long flags, else 2).
inline std::string Descriptor(const std::optional<std::string>& table, const std::string& name,
                              std::uint32_t length, std::uint8_t type, const std::string& flagsAndDecimals) {
  return (table ? LengthCodedString(*table) : std::string("\xFB")) + LengthCodedString(name) +
         LengthCodedString(LittleEndian(length, 3)) + LengthCodedString(std::string(1, static_cast<char>(type))) +
         LengthCodedString(flagsAndDecimals);
}

inline std::string Row(const std::vector<std::optional<std::string>>& values) {
  std::string row;
  for (const auto& value : values) row += value ? LengthCodedString(*value) : std::string("\xFB");
  return row;
}

}  // namespace corvanta::test
