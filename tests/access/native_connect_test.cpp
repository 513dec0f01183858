// The native connection against a scripted server: parameters, the
// character-set lookup and the transaction information.
#include "access/native_connect.h"

#include <gtest/gtest.h>

#include "access/native_exception.h"
#include "framework/convert.h"
#include "framework/exceptions.h"
#include "tests/support/fake_server.h"

namespace corvanta {
namespace {

using test::FakeServer;
using test::Packet;

// Builds a column descriptor body for the scripted result: a zero byte, the name after a one-byte
// length, then fixed bytes that no test varies. The name must stay under 256 bytes, because its
// length is cast to a single char.
std::string Descriptor(const std::string& name) {
  return std::string("\x00", 1) + static_cast<char>(name.size()) + name + std::string("\x03\x40\x00\x00", 4) +
         "\x01\xFD" + std::string("\x03\x01\x00\x00", 4);
}

// A one-byte length followed by the text. Values over 255 bytes would wrap the length, but the
// tests only use short names and values.
std::string Text(const std::string& value) { return static_cast<char>(value.size()) + value; }

// Greeting without compression, the login's OK, and the answers to the ping
// and to "SHOW VARIABLES" holding the given name/value rows.
std::vector<test::Step> ServerWithVariables(const std::vector<std::pair<std::string, std::string>>& rows) {
  test::GreetingFields greeting;
  greeting.capabilities = 0xF7DE;
  // One OK body answers both the login and the ping. Only the packet sequence number differs: 2
  // after the login, 1 after the ping.
  const std::string ok("\x00\x00\x00\x02\x00", 5);
  // The answer opens with a one-byte column count, then two column descriptors and a terminator,
  // numbered 1 to 4. The row packets therefore start at sequence 5.
  std::string answer = Packet(1, "\x02") + Packet(2, Descriptor("Variable_name")) + Packet(3, Descriptor("Value")) +
                       Packet(4, "\xFE");
  std::uint8_t seq = 5;
  // Each row takes the next sequence number. With three rows they are 5, 6 and 7, and the closing
  // terminator goes out as 8.
  for (const auto& [name, value] : rows) answer += Packet(seq++, Text(name) + Text(value));
  answer += Packet(seq, "\xFE");
  // The client's login packet is accepted without comparing its bytes. The ping and the SHOW
  // VARIABLES query must match exactly and come in this order.
  return {test::Send(Packet(0, test::Greeting10(greeting))),
          test::ExpectAny(4 + 12),
          test::Send(Packet(2, ok)),
          test::Expect(Packet(0, "\x0E")),
          test::Send(Packet(1, ok)),
          test::Expect(Packet(0, "\x03SHOW VARIABLES")),
          test::Send(answer),
          test::DrainUntilClosed()};
}

TEST(NativeConnect, ServerCharsetComesFromTheCharacterSetRow) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
    std::uint8_t charset;
  } cases[] = {
      {"latin1", {{"autocommit", "ON"}, {"character_set", "latin1"}, {"character_set", "cp1251"}}, 1},
      {"name compared in lower case", {{"Character_Set", "cp1251"}}, 15},
      {"no such row", {{"character_set_server", "latin1"}}, 0},
  };
  // Each case gets its own server and connection, and SCOPED_TRACE tags a failure with the case
  // name. The cases show four rules: the first "character_set" row wins (1 even though cp1251
  // follows), the name is compared ignoring case, "character_set_server" is not taken, and the
  // result is 0 when no row matches.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(ServerWithVariables(c.rows));
    TNativeConnect connection({});
    connection.LoadParams(TStringList{"Port=" + IntToStr(server.Port()), "Host=127.0.0.1", "UID=root"});
    connection.Connect();
    ASSERT_TRUE(connection.Connected());
    EXPECT_EQ(c.charset, connection.GetServerCharset());
    connection.Disconnect();
    // Finish must report success; otherwise Failure gives the reason.
    EXPECT_TRUE(server.Finish()) << server.Failure();
  }
}

// When the list leaves them out, Host defaults to "localhost" and Timeout to 30. A later
// LoadParams replaces them and accepts a timeout of 0.
TEST(NativeConnect, ParametersAndTheirDefaults) {
  TNativeConnect connection({});
  connection.LoadParams(TStringList{"Port=28647", "UID=root", "PWD=pw", "DatabaseName=shop"});
  EXPECT_EQ(28647, connection.Port());
  EXPECT_EQ("localhost", connection.Host());
  EXPECT_EQ(30, connection.Timeout());
  EXPECT_EQ("root", connection.UserName());
  EXPECT_EQ("pw", connection.Password());
  EXPECT_EQ("shop", connection.DatabaseName());
  connection.LoadParams(TStringList{"Port=1", "TIMEOUT=0", "Host=db"});
  EXPECT_EQ(0, connection.Timeout());
  EXPECT_EQ("db", connection.Host());
  // A list without Port fails with EConvertError, even though an earlier load had already set a
  // port.
  EXPECT_THROW(connection.LoadParams(TStringList{"UID=root"}), EConvertError);
}

// Runs without connecting. Before any begin, the 10-byte record is all zeros; after
// BeginTransaction(2) it must equal the fixed bytes checked below.
TEST(NativeConnect, TransactionInformationRecord) {
  TNativeConnect connection({});
  std::uint8_t info[10];
  connection.GetTransactionInfo(info);
  EXPECT_EQ(std::string(10, '\0'), std::string(reinterpret_cast<char*>(info), 10));
  TNativeConnect* transaction = nullptr;
  connection.BeginTransaction(2, transaction);  // not connected: nothing is sent
  EXPECT_EQ(&connection, transaction);
  connection.GetTransactionInfo(info);
  EXPECT_EQ(std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00", 10),
            std::string(reinterpret_cast<char*>(info), 10));
  // A second begin while one is active leaves the out-pointer null and keeps the first isolation,
  // 2 rather than 1.
  TNativeConnect* second = nullptr;
  connection.BeginTransaction(1, second);
  EXPECT_EQ(nullptr, second) << "a second begin does nothing";
  EXPECT_EQ(2, connection.TransactionIsolation());
  connection.EndTransaction(2);
  EXPECT_EQ(0, connection.TransactionState());
}

// RaiseError takes the number from the client's recorded error (1146) and the message from its own
// argument, and it sets no engine code.
TEST(NativeConnect, RaiseErrorCarriesTheSessionNumberAndTheText) {
  TNativeConnect connection({});
  connection.Client()->RecordError(1146, "Table 'x.y' doesn't exist");
  try {
    connection.RaiseError("no such table");
    FAIL() << "no exception";
  } catch (const EmySQLException& e) {
    EXPECT_EQ(1146, e.NativeErrorNumber());
    EXPECT_EQ("no such table", e.Message());
    EXPECT_FALSE(e.HasEngineCode());
    EXPECT_EQ(&connection, e.Connection());
  }
}

}  // namespace
}  // namespace corvanta
