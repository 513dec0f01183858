// Fuzzes the decoders of single server packets: greeting, first answer to a
// command, error packet, field descriptor and row. Every decoder reads only
// the bytes it is given (the sanitizer watches) and what it answers holds
// together; the two row decoders agree on every packet.
//
// Input: one selector byte (decoder in the low 3 bits, options above), then
// the packet's payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/packets.h"
#include "protocol/row_data.h"
#include "tests/fuzz/fuzz_support.h"

using namespace corvanta;

namespace {

void Greeting(const std::uint8_t* p, std::size_t n) {
  TServerGreeting g;
  if (!DecodeGreeting(p, n, g)) return;
  FUZZ_CHECK(g.ServerVersion.find('\0') == std::string::npos);
  FUZZ_CHECK(g.ServerVersion.size() + 14 <= n);
  FUZZ_CHECK(g.Scramble.size() <= 20);
  FUZZ_CHECK(!g.HasStatus || g.HasCapabilities);
}

void Answer(const std::uint8_t* p, std::size_t n, bool transactions) {
  TQueryAnswer a;
  if (!DecodeQueryAnswer(p, n, transactions, a)) return;
  FUZZ_CHECK(a.Info.size() <= n);
  FUZZ_CHECK(a.FileName.size() <= n);
  FUZZ_CHECK(a.AnswerKind != TQueryAnswer::kResultSet || a.ColumnCount > 0);
}

void Error(const std::uint8_t* p, std::size_t n, int protocol) {
  int number = 0;
  std::string message;
  if (!DecodeErrorPacket(p, n, protocol, number, message)) {
    FUZZ_CHECK(n == 0 || p[0] != 0xFF);
    return;
  }
  FUZZ_CHECK(message.size() <= 199);
}

void Descriptor(const std::uint8_t* p, std::size_t n, bool longFlags) {
  TMysqlField field;
  if (!DecodeFieldDescriptor(p, n, longFlags, field)) return;
  FUZZ_CHECK(field.MaxLength == 0);
  FUZZ_CHECK(field.Length <= 0xFFFFFF);
  FUZZ_CHECK(field.Flags <= (longFlags ? 0xFFFFu : 0xFFu));
}

void Row(const std::uint8_t* p, std::size_t n, int columns) {
  std::vector<char> bytes;
  std::vector<const char*> values;
  std::vector<std::uint32_t> lengths;
  const bool decoded = DecodeRow(p, n, columns, bytes, values, lengths);
  RowData rows(columns);
  std::vector<std::uint32_t> maxLengths(static_cast<std::size_t>(columns), 7);
  const bool appended = rows.AppendRow(p, n, maxLengths.data());
  FUZZ_CHECK(decoded == appended);
  FUZZ_CHECK(rows.RowCount() == (appended ? 1u : 0u));
  if (!appended) {
    for (std::uint32_t m : maxLengths) FUZZ_CHECK(m == 7);
    for (const char* v : values) FUZZ_CHECK(v == nullptr);
    return;
  }
  std::vector<const char*> stored(static_cast<std::size_t>(columns));
  std::vector<std::uint32_t> storedLengths(static_cast<std::size_t>(columns));
  rows.Row(0, stored.data(), storedLengths.data());
  for (int i = 0; i < columns; ++i) {
    FUZZ_CHECK((values[i] == nullptr) == (stored[i] == nullptr));
    FUZZ_CHECK(lengths[i] == storedLengths[i]);
    if (values[i] == nullptr) continue;
    FUZZ_CHECK(std::memcmp(values[i], stored[i], lengths[i]) == 0);
    FUZZ_CHECK(stored[i][lengths[i]] == 0);
    FUZZ_CHECK(maxLengths[i] >= lengths[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  // The payload in a buffer of exactly its size, so that any over-read is seen.
  std::vector<std::uint8_t> payload(data + 1, data + size);
  const std::uint8_t* p = payload.empty() ? nullptr : payload.data();
  const std::size_t n = payload.size();
  static const std::uint8_t empty = 0;
  if (p == nullptr) p = &empty;
  switch (selector & 7) {
    case 0: Greeting(p, n); break;
    case 1: Answer(p, n, (selector & 8) != 0); break;
    case 2: Error(p, n, (selector & 8) ? 9 : 10); break;
    case 3: Descriptor(p, n, (selector & 8) != 0); break;
    default: Row(p, n, selector >> 3); break;
  }
  return 0;
}
