// Fuzzes a whole client session against a peer that answers with the
// fuzzer's bytes: greeting, login answer, the answers to a ping and to two
// statements, stored and row by row, in plain packets or compressed frames.
// Every read runs to the end; nothing may crash, hang or read out of bounds,
// and the session must end ready or closed.
//
// Input: one flag byte (bit 0: prefer compression, bit 1: first statement
// row by row, bit 2: password given), then the bytes the server sends.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "protocol/client.h"
#include "protocol/result.h"
#include "tests/fuzz/fuzz_support.h"

using namespace corvanta;

namespace {

void ReadToTheEnd(TMysqlClient& client, const std::string& sql, bool store) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = client.Query(sql, store, ok);
  if (!result) return;
  FUZZ_CHECK(ok);
  result->FetchLengths(true);
  for (int i = 0; i < 100000 && !result->Eof(); ++i) {
    for (int c = 0; c < result->FieldCount(); ++c) {
      const char* value = result->FieldValue(c);
      if (value != nullptr) FUZZ_CHECK(value[result->FieldLength(c)] == 0);
    }
    result->Next();
    result->FetchLengths(true);
  }
  if (store) {
    result->Last();
    result->Seek(0);
    result->Locate({0}, {"1"}, true);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  FuzzPeer peer(data + 1, size - 1);
  if (!peer.Ready()) return 0;
  {
    TMysqlClient client;
    client.SetAutoReconnect(false);
    client.SetConnectTimeout(5);
    client.SetPreferCompression((data[0] & 1) != 0);
    if (client.ConnectAttached(peer.Near(), "root", (data[0] & 4) ? "secret" : "", "shop", 0)) {
      client.Ping();
      ReadToTheEnd(client, "SELECT id, name FROM t", (data[0] & 2) == 0);
      ReadToTheEnd(client, "SELECT 1", true);
      FUZZ_CHECK(client.Status() == TClientStatus::Ready || !client.Connected());
    }
    client.Close();
  }
  return 0;
}
