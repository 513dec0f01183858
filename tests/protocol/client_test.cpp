// The client session and its results against the scripted fake server: the
// exact bytes the session sends, how it reads greetings, OK packets and
// result sets, and how it behaves when the server misbehaves or goes away.
#include "protocol/client.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "protocol/client_errors.h"
#include "protocol/result.h"
#include "protocol/scramble.h"
#include "tests/support/fake_server.h"
#include "tests/support/protocol_bytes.h"

namespace corvanta {
namespace {

using test::CompressedFrame;
using test::Descriptor;
using test::DrainUntilClosed;
using test::Error;
using test::Expect;
using test::FakeServer;
using test::Greeting10;
using test::GreetingFields;
using test::LengthCoded;
using test::LengthCodedString;
using test::LittleEndian;
using test::Ok;
using test::Packet;
using test::Row;
using test::Send;
using test::Step;
using Steps = std::vector<Step>;

// The seed of every greeting below (GreetingFields' default).
const std::string kSeed = "@I6%xG.f" "2A)pZ!k^<9Yq";
// A MariaDB 10.11 without compression: long flag, connect with database,
// transactions and the secure connection are offered.
constexpr std::uint16_t kPlainCaps = 0xF7FE & ~0x0020;

// The payload 0x0E is COM_PING and 0x01 below is COM_QUIT. Each is the first packet of its own
// command, so each is numbered 0, and the scripts match them byte for byte.
const std::string kPing = Packet(0, "\x0E");
const std::string kQuit = Packet(0, "\x01");

// ---------------------------------------------------------------- bytes

std::string Command(char command, const std::string& argument) { return Packet(0, command + argument); }

// Sizes the buffer with compressBound, lets zlib's compress write the real length back into size,
// then shrinks the string to that length. If compress fails, the EXPECT records it and the buffer
// is still returned.
std::string Deflate(const std::string& plain) {
  uLongf size = compressBound(plain.size());
  std::string out(size, '\0');
  EXPECT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(out.data()), &size,
                           reinterpret_cast<const Bytef*>(plain.data()), plain.size()));
  out.resize(size);
  return out;
}

// Authentication payload: flags, maximum packet size 0, user and 0, the
// password field as given, database and 0.
std::string Auth(std::uint16_t flags, const std::string& user, const std::string& passwordField,
                 const std::string& db = "") {
  // Two little-endian flag bytes come first; for example, 0xA085 goes out as 85 A0. Three zero
  // bytes follow. With the default empty db, the packet still ends in a single zero byte, which is
  // how scripts that set the database flag without a name match.
  return LittleEndian(flags, 2) + std::string(3, '\0') + user + '\0' + passwordField + db + '\0';
}

// Password field with the 4.1 scramble: its length 20, then the scramble.
std::string Secure(const std::string& password, const std::string& seed20) {
  std::uint8_t out[kScramble41Size];
  Scramble41(password, reinterpret_cast<const std::uint8_t*>(seed20.data()), out);
  // The field is the length byte followed by every byte Scramble41 wrote into out.
  return "\x14" + std::string(reinterpret_cast<const char*>(out), sizeof out);
}

// Password field with the pre-4.1 scramble of the first 8 seed characters.
std::string OldField(const std::string& password, const std::string& seed) {
  // The zero byte ends the field, so a non-empty password gives the 9 bytes that
  // OldScrambleIsSentWhenTheServerAsksForIt checks: 8 scramble characters and the terminator.
  return ScrambleOld(password, seed.substr(0, 8)) + '\0';
}

// This greeting does not offer compression, so the session stays unframed after login. Every other
// GreetingFields member keeps its default, including the seed kSeed.
GreetingFields PlainGreeting() {
  GreetingFields greeting;
  greeting.capabilities = kPlainCaps;
  return greeting;
}

// The authentication most scripts demand: user root, an empty password sent as a single zero byte,
// and no database. 0xA085 is the flag word expected when the caller adds no flags and the server
// offers no compression. AuthenticationPacketHoldsExactlyTheseBytes builds its other flag words
// from it.
const std::string kRootAuth = Auth(0xA085, "root", std::string(1, '\0'));

// Greeting, the authentication packet the script demands, the server's OK.
Steps Login(const GreetingFields& greeting = PlainGreeting(), const std::string& auth = kRootAuth) {
  // One sequence runs across both directions of the login: the greeting is 0, the client's answer
  // 1 and the server's OK 2.
  return {Send(Packet(0, Greeting10(greeting))), Expect(Packet(1, auth)), Send(Packet(2, Ok()))};
}

// The ping every Query starts with while AutoReconnect is on, answered OK.
Steps PingOk() { return {Expect(kPing), Send(Packet(1, Ok()))}; }

// Joins the pieces in order into the script of one connection. FakeServer takes a list of such
// scripts, one for each connection it accepts.
Steps Script(std::initializer_list<Steps> parts) {
  Steps all;
  for (const Steps& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A whole result set answering a command: header, descriptors, end marker,
// rows, end marker, numbered from 1.
std::string ResultSet(const std::string& header, const std::vector<std::string>& descriptors,
                      const std::vector<std::string>& rows) {
  // Numbering starts at 1 because the command took 0. With two descriptors and one row, the header
  // is 1, the descriptors 2 and 3, the end marker 4, the row 5 and the last end marker 6.
  std::uint8_t seq = 1;
  std::string out = Packet(seq++, header);
  for (const std::string& d : descriptors) out += Packet(seq++, d);
  out += Packet(seq++, "\xFE");
  for (const std::string& r : rows) out += Packet(seq++, r);
  out += Packet(seq++, "\xFE");
  return out;
}

std::string TempPath(const std::string& name) {
  // The process id keeps files of test processes running at the same time apart under googletest's
  // TempDir.
  return ::testing::TempDir() + "client_test_" + std::to_string(::getpid()) + "_" + name;
}

// Writes a file and removes it again at the end of the scope.
class TempFile {
 public:
  TempFile(const std::string& path, const std::string& contents) : path_(path) {
    // Binary mode writes zero bytes and every other byte value unchanged. A failed open is
    // reported but does not abort, and the destructor's remove then finds nothing to delete.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f) << path;
    if (f != nullptr) {
      EXPECT_EQ(contents.size(), std::fwrite(contents.data(), 1, contents.size(), f));
      std::fclose(f);
    }
  }
  // Removes the path whether or not writing succeeded. Copying is deleted, so only one object
  // removes each path.
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

 private:
  std::string path_;
};

// NULL becomes "<null>" so that EXPECT_EQ can tell it from an empty value. A value holding a zero
// byte is cut there, as std::string(const char*) cuts it.
std::string Value(const TMysqlResult& result, int column) {
  const char* v = result.FieldValue(column);
  return v == nullptr ? "<null>" : std::string(v);
}

bool ConnectTo(TMysqlClient& client, const FakeServer& server, const std::string& user = "root",
               const std::string& password = "", const std::string& db = "", std::uint32_t flags = 0) {
  client.SetConnectTimeout(5);
  return client.Connect("127.0.0.1", user, password, db, server.Port(), "", flags, false);
}

// Closes the session (its COM_QUIT is what most scripts expect last) and
// requires every scripted step to have gone as written.
void Finish(TMysqlClient& client, FakeServer& server) {
  // Close is what sends COM_QUIT. The server's Finish then tells whether every scripted step ran
  // as written, and Failure's text goes into the message if not.
  client.Close();
  EXPECT_TRUE(server.Finish()) << server.Failure();
}

// Runs DO 1, which the script answers with OK: the session is usable and in
// step with the server.
void ExpectInStep(TMysqlClient& client) {
  // ok starts false, so only a successful Query can make the second check pass.
  bool ok = false;
  EXPECT_EQ(nullptr, client.Query("DO 1", true, ok));
  EXPECT_TRUE(ok) << client.ErrorNumber() << " " << client.ErrorMessage();
}

// ---------------------------------------------------------------- greeting and login

TEST(Client, GreetingsAreParsedAndDecideThePasswordScramble) {
  GreetingFields full = PlainGreeting();
  GreetingFields version9 = PlainGreeting();
  // Protocol 9 is still accepted; only the protocol number changes, and the version reported must
  // be 9.
  version9.protocol = 9;
  GreetingFields old = PlainGreeting();  // an old server: no secure connection
  old.version = "3.23.58";
  // 0x000C lacks 0x8000, the secure-connection bit, so the old scramble answers this greeting.
  old.capabilities = 0x000C;
  struct Case {
    const char* name;
    std::string greeting;
    int protocol;
    std::string scramble;
    std::uint32_t capabilities;
    std::uint32_t language;  // 0 and 2: a fresh session's values
    std::uint32_t status;
    std::string passwordField;
  };
  // n is the default version length, and the cuts below count from it. The protocol byte (1),
  // version (n), zero (1), thread id (4), first seed part (8), filler (1), capabilities (2),
  // language (1), status (2) and 13 reserved bytes come to n + 33. So n + 40 keeps 7 of the 12
  // bytes of the second seed part. Without the language and everything after it, the same sum
  // gives the version length + 17 of the third case.
  const std::size_t n = full.version.size();
  // When the second seed part is incomplete, the session keeps the 8-byte seed, clears 0x8000 from
  // the capabilities and sends the old scramble, yet still reads language 8. A greeting cut right
  // after the capability word leaves language and status at a fresh session's 0 and 2.
  const Case cases[] = {
      {"protocol 10", Greeting10(full), 10, kSeed, kPlainCaps, 8, 2, Secure("secret", kSeed)},
      {"protocol 9", Greeting10(version9), 9, kSeed, kPlainCaps, 8, 2, Secure("secret", kSeed)},
      {"cut after the capability word", Greeting10(old).substr(0, old.version.size() + 17), 10, kSeed.substr(0, 8),
       0x000C, 0, 2, OldField("secret", kSeed)},
      {"cut inside the second seed part", Greeting10(full).substr(0, n + 40), 10, kSeed.substr(0, 8),
       kPlainCaps & ~0x8000u, 8, 2, OldField("secret", kSeed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script accepts only the expected password field, so a wrong choice of scramble fails at
    // this Expect step and not later.
    FakeServer server({Send(Packet(0, c.greeting)), Expect(Packet(1, Auth(0xA085, "root", c.passwordField))),
                       Send(Packet(2, Ok())), Expect(kQuit)});
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server, "root", "secret"))
        << client.ErrorNumber() << " " << client.ErrorMessage();
    EXPECT_EQ(c.protocol, client.ProtocolVersion());
    // The version is taken up to its zero byte; data() + 1 skips the protocol byte and std::string
    // stops at the same zero.
    EXPECT_EQ(std::string(c.greeting.data() + 1), client.ServerVersion());
    // All four greetings carry thread id 7 in the four bytes after the version's zero, including
    // both truncated ones.
    EXPECT_EQ(7u, client.ThreadId());
    EXPECT_EQ(c.scramble, client.ScrambleBuffer());
    EXPECT_EQ(c.capabilities, client.ServerCapabilities());
    EXPECT_EQ(c.language, client.ServerLanguage());
    EXPECT_EQ(c.status, client.ServerStatus());
    Finish(client, server);
  }
}

TEST(Client, RefusedGreetingFailsConnectAndClosesTheTransport) {
  GreetingFields version11 = PlainGreeting();
  version11.protocol = 11;
  struct Case {
    const char* name;
    std::string greeting;
    int error;
    std::string message;
  };
  // Greetings too short to parse all report a lost server with its standard text, not a version
  // error.
  const std::string lost = ClientErrorText(kCrServerLost);
  // The "shorter than the seed" greeting is 12 bytes: protocol byte, "4.1", zero, four thread-id
  // bytes, and only 3 of the 8 seed bytes. An error packet in place of the greeting passes its own
  // code and text through to ErrorNumber and ErrorMessage.
  const Case cases[] = {
      {"protocol 11", Greeting10(version11), kCrVersionError,
       "Protocol mismatch. Server Version = 11 Client Version = 10"},
      {"no zero after the version", "\x0a" "5.5.5-10.11.6-MariaDB", kCrServerLost, lost},
      {"only the protocol byte", "\x0a", kCrServerLost, lost},
      {"shorter than the seed", std::string("\x0a" "4.1\0" "\x07\0\0\0" "abc", 12), kCrServerLost, lost},
      {"error packet instead", Error(1130, "Host '127.0.0.1' is not allowed to connect"), 1130,
       "Host '127.0.0.1' is not allowed to connect"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // DrainUntilClosed reads whatever the client sends until the connection closes, so Received
    // shows everything written after the greeting.
    FakeServer server({Send(Packet(0, c.greeting)), DrainUntilClosed()});
    TMysqlClient client;
    EXPECT_FALSE(ConnectTo(client, server));
    EXPECT_EQ(c.error, client.ErrorNumber());
    EXPECT_EQ(c.message, client.ErrorMessage());
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(server.Finish()) << server.Failure();
    // An empty hex dump shows that no authentication packet, and not even COM_QUIT, was written.
    EXPECT_EQ("", test::Hex(server.Received())) << "nothing may be sent after a refused greeting";
  }
}

TEST(Client, AuthenticationPacketHoldsExactlyTheseBytes) {
  GreetingFields compressing = PlainGreeting();
  // 0xF7FE is kPlainCaps with 0x0020 (compression) set again.
  compressing.capabilities = 0xF7FE;
  const std::string longUser(40, 'u');
  const std::string longDb(70, 'd');
  struct Case {
    const char* name;
    GreetingFields greeting;
    std::uint32_t clientFlag;
    std::string user, password, db;
    std::string auth;
    std::string quit;  // compressed once the server offers compression
  };
  // Flag words are traced from 0xA085. A database adds 0x0008, giving 0xA08D. The caller's 0x0022
  // loses 0x0020 because the server offers no compression and keeps 0x0002, giving 0xA087. Offered
  // compression adds 0x0020, giving 0xA0A5, and from then on COM_QUIT travels inside a compressed
  // frame numbered 0. User and database are cut from 40 to 32 and from 70 to 64 bytes.
  const Case cases[] = {
      {"empty password, no database", PlainGreeting(), 0, "root", "", "", Auth(0xA085, "root", std::string(1, '\0')),
       kQuit},
      {"empty user", PlainGreeting(), 0, "", "", "", Auth(0xA085, "", std::string(1, '\0')), kQuit},
      {"names cut to 32 and 64 bytes", PlainGreeting(), 0, longUser, "secret", longDb,
       Auth(0xA08D, longUser.substr(0, 32), Secure("secret", kSeed), longDb.substr(0, 64)), kQuit},
      {"caller's flags kept, compression not offered", PlainGreeting(), 0x0022, "root", "", "",
       Auth(0xA087, "root", std::string(1, '\0')), kQuit},
      {"compression offered", compressing, 0, "root", "", "", Auth(0xA0A5, "root", std::string(1, '\0')),
       CompressedFrame(0, kQuit, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(Script({Login(c.greeting, c.auth), {Expect(c.quit)}}));
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server, c.user, c.password, c.db, c.clientFlag))
        << client.ErrorNumber() << " " << client.ErrorMessage();
    // Db() keeps the full name the caller gave, 70 characters in the long case, although the
    // packet carried only 64.
    EXPECT_EQ(c.db, client.Db());
    Finish(client, server);
  }
}

TEST(Client, OldScrambleIsSentWhenTheServerAsksForIt) {
  struct Case {
    std::string password;
    std::string answer;
  };
  const Case cases[] = {
      {"secret", ScrambleOld("secret", kSeed.substr(0, 8)) + '\0'},
      {"", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("password '" + c.password + "'");
    ASSERT_EQ(c.password.empty() ? 1u : 9u, c.answer.size());
    // The first authentication still carries the 4.1 scramble, because the greeting offers the
    // secure connection; only the server's lone 0xFE (numbered 2) makes the session answer again,
    // numbered 3, before the OK numbered 4.
    const std::string field = c.password.empty() ? std::string(1, '\0') : Secure(c.password, kSeed);
    FakeServer server({Send(Packet(0, Greeting10(PlainGreeting()))), Expect(Packet(1, Auth(0xA085, "root", field))),
                       Send(Packet(2, "\xFE")), Expect(Packet(3, c.answer)), Send(Packet(4, Ok())), Expect(kQuit)});
    TMysqlClient client;
    EXPECT_TRUE(ConnectTo(client, server, "root", c.password))
        << client.ErrorNumber() << " " << client.ErrorMessage();
    Finish(client, server);
  }
}

TEST(Client, DatabaseIsSelectedAfterLoginWhenTheServerCannotTakeIt) {
  GreetingFields noDb = PlainGreeting();
  // Clearing 0x0008 means the server cannot take the database in the login packet, so the session
  // sends COM_INIT_DB "shop" as its own command, numbered 0, once the login's OK arrives.
  noDb.capabilities = kPlainCaps & ~0x0008;
  const std::string initDb = Command('\x02', "shop");
  const std::string unknown = Error(1049, "Unknown database 'shop'");
  struct Case {
    const char* name;
    Steps answer;
    bool connects;
    int error;
  };
  // The session reports the server's own code 1049 when the database is refused twice, and the
  // connect fails without a connection left open.
  const Case cases[] = {
      {"accepted", {Send(Packet(1, Ok())), Expect(kQuit)}, true, 0},
      // A refused COM_INIT_DB is tried once more, as every simple command is.
      {"refused", {Send(Packet(1, unknown)), Expect(initDb), Send(Packet(1, unknown)), DrainUntilClosed()}, false,
       1049},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag says a database is given; the packet itself ends with the
    // empty database field.
    FakeServer server(Script({Login(noDb, Auth(0xA08D, "root", std::string(1, '\0'))), {Expect(initDb)}, c.answer}));
    TMysqlClient client;
    EXPECT_EQ(c.connects, ConnectTo(client, server, "root", "", "shop"));
    EXPECT_EQ(c.error, client.ErrorNumber()) << client.ErrorMessage();
    EXPECT_EQ(c.connects, client.Connected());
    Finish(client, server);
  }
}

TEST(Client, ConnectionDroppedOnTheDatabaseSelectionIsNotReconnectedFromInsideTheConnect) {
  GreetingFields noDb = PlainGreeting();
  noDb.capabilities = kPlainCaps & ~0x0008;
  const Steps dropOnInitDb = Script({Login(noDb, Auth(0xA08D, "root", std::string(1, '\0'))),
                                     {Expect(Command('\x02', "shop")), test::Close()}});
  // A server that drops every such connection: a connect that reconnected
  // from within itself would come back for the second one (and, against a
  // real server, recurse until the stack overflows).
  FakeServer server({dropOnInitDb, dropOnInitDb});
  TMysqlClient client;
  EXPECT_FALSE(ConnectTo(client, server, "root", "", "shop"));
  EXPECT_EQ(kCrServerLost, client.ErrorNumber()) << client.ErrorMessage();
  EXPECT_FALSE(client.Connected());
  // Received(1) holds the bytes of the second connection. Empty means the failed connect never
  // opened one.
  EXPECT_EQ("", server.Received(1)) << "a second connection was made";
}

TEST(Client, CommandResentAfterAFailedWriteStartsItsPacketNumbersAfresh) {
  // The first connection is reset while the session is idle, so that the
  // next write fails at once; the command goes out again on a new
  // connection, numbered from 0 as every command is.
  FakeServer server({Script({Login(), {test::Reset()}}),
                     Script({Login(), {Expect(Command('\x02', "shop")), Send(Packet(1, Ok())), Expect(kQuit)}})});
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  // The pause gives the reset time to reach the client, so that the COM_INIT_DB write of SelectDb
  // fails at once instead of after being sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // SelectDb succeeds on the second connection, which logs in again and then receives COM_INIT_DB
  // numbered 0, and Db() takes the new name.
  EXPECT_TRUE(client.SelectDb("shop")) << client.ErrorNumber() << " " << client.ErrorMessage();
  EXPECT_EQ("shop", client.Db());
  Finish(client, server);
}

TEST(Client, ConnectOnAnOpenSessionChangesNothingAndSendsNothing) {
  FakeServer server({Script({Login(), {Expect(kQuit)}}), Script({Login(), {Expect(kQuit)}})});
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  // On an open session Connect returns true and keeps host, user, database and port as they were.
  // The script shows that it sends nothing.
  EXPECT_TRUE(client.Connect("elsewhere", "bob", "pw", "db", 1, "", 0, false));
  EXPECT_EQ("127.0.0.1", client.Host());
  EXPECT_EQ("root", client.User());
  EXPECT_EQ("", client.Db());
  EXPECT_EQ(server.Port(), client.Port());
  client.Close();
  // An empty host reuses the stored one.
  EXPECT_TRUE(client.Connect("", "root", "", "", server.Port(), "", 0, false)) << client.ErrorMessage();
  Finish(client, server);
}

TEST(ClientWithoutServer, ConnectWithoutAnyHostFailsAndRecordsNothing) {
  TMysqlClient client;
  // With no host given and none stored, Connect fails without an error code and stores neither
  // user nor database.
  EXPECT_FALSE(client.Connect("", "root", "pw", "db", 3306, "", 0, false));
  EXPECT_EQ(0, client.ErrorNumber());
  EXPECT_EQ("", client.ErrorMessage());
  EXPECT_EQ("", client.User());
  EXPECT_EQ("", client.Db());
}

// ---------------------------------------------------------------- answers to a statement

TEST(Client, OkPacketSetsCountersStatusAndMessage) {
  GreetingFields noTransactions = PlainGreeting();
  // 0x2000 is CLIENT_TRANSACTIONS; without it the OK packet has no status word.
  noTransactions.capabilities = kPlainCaps & ~0x2000;
  struct Case {
    const char* name;
    GreetingFields greeting;
    std::string ok;
    std::uint64_t affected, insertId;
    std::uint32_t status;
    std::string info;
  };
  // The case names give the widths of the length-coded numbers: 1 fits one byte, 0x1234 two,
  // 0x123456 three and 0x0102030405060708 eight. A message length of 0 ignores whatever follows,
  // and a message is cut at its first zero byte. Without the status word, the bytes 0 (header), 2
  // (affected rows) and 0 (insert id) are followed directly by the message, and the status keeps
  // the greeting's 2.
  const Case cases[] = {
      {"one-byte and two-byte numbers, status 3, message", PlainGreeting(),
       Ok(1, 0x1234, 3) + LengthCodedString("Rows matched: 1  Changed: 1"), 1, 0x1234, 3,
       "Rows matched: 1  Changed: 1"},
      {"three-byte and eight-byte numbers, no message", PlainGreeting(), Ok(0x123456, 0x0102030405060708ull), 0x123456,
       0x0102030405060708ull, 2, ""},
      {"message of length 0", PlainGreeting(), Ok(5, 6) + std::string("\0ignored", 8), 5, 6, 2, ""},
      {"message up to a zero byte", PlainGreeting(), Ok() + LengthCodedString(std::string("abc\0def", 7)), 0, 0, 2,
       "abc"},
      {"no status word without CLIENT_TRANSACTIONS", noTransactions,
       std::string("\0\x02\x00", 3) + LengthCodedString("hello"), 2, 0, 2, "hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PingOk comes first because each Query pings before sending while AutoReconnect is on.
    FakeServer server(Script({Login(c.greeting), PingOk(),
                              {Expect(Command('\x03', "UPDATE t SET a = 1")), Send(Packet(1, c.ok)), Expect(kQuit)}}));
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server));
    bool ok = false;
    EXPECT_EQ(nullptr, client.Query("UPDATE t SET a = 1", true, ok));
    EXPECT_TRUE(ok) << client.ErrorNumber() << " " << client.ErrorMessage();
    EXPECT_EQ(c.affected, client.AffectedRows());
    EXPECT_EQ(c.insertId, client.InsertId());
    EXPECT_EQ(c.status, client.ServerStatus());
    EXPECT_EQ(c.info, client.Info());
    // An OK packet leaves nothing to read, so the session is Ready at once.
    EXPECT_EQ(TClientStatus::Ready, client.Status());
    Finish(client, server);
  }
}

// Every answer here holds less than it announces (or more columns than a
// packet of descriptors can describe) and is followed by what would complete
// an acceptable answer: the session treats it as a lost connection and never
// reads past the packet. Lengths that point far beyond the read buffer make
// an over-read visible to the address sanitizer.
TEST(Client, BrokenAnswersLoseTheConnection) {
  // One text column descriptor, reused for both columns of the row cases and for the surplus
  // descriptor.
  const std::string descriptor = Descriptor("t", "a", 10, kTypeVarString, std::string("\0\0\0", 3));
  // Two columns: header, two descriptors, end marker; then the row under
  // test and the end marker of the rows.
  auto twoColumns = [&](const std::string& row) {
    // Two columns: header 1, descriptors 2 and 3, end marker 4, the row under test 5, end marker
    // 6.
    return Packet(1, "\x02") + Packet(2, descriptor) + Packet(3, descriptor) + Packet(4, "\xFE") + Packet(5, row) +
           Packet(6, "\xFE");
  };
  // One column described by the descriptor under test; no rows.
  auto oneColumn = [](const std::string& header, const std::string& descriptor) {
    return Packet(1, header) + Packet(2, descriptor) + Packet(3, "\xFE") + Packet(4, "\xFE");
  };
  const std::string past = "\x01" "a" "\xFD\xA0\x86\x01" "ab";  // second value: 100000 bytes announced
  enum Outcome { kNoResult, kEndedResult };
  struct Case {
    const char* name;
    std::string answer;
    bool store;
    bool ok;
    Outcome outcome;
  };
  // In the first case 0xFC announces a two-byte insert id but only one byte follows. With
  // CLIENT_TRANSACTIONS offered, the status word is required. In the row-by-row cases Query reads
  // the first row itself: it succeeds, hands back a result that has already ended, and the fault
  // shows there instead of failing the query.
  const Case cases[] = {
      {"insert id runs past the OK packet", Packet(1, std::string("\0\x01\xFC\x34", 4)), true, false, kNoResult},
      {"OK packet without its status word", Packet(1, std::string("\0\x01\0", 3)), true, false, kNoResult},
      {"column count runs past the packet", Packet(1, "\xFC\x01"), true, false, kNoResult},
      {"fewer descriptors than columns", oneColumn("\x02", descriptor), true, false, kNoResult},
      {"more descriptors than columns",
       Packet(1, "\x01") + Packet(2, descriptor) + Packet(3, descriptor) + Packet(4, "\xFE") + Packet(5, "\xFE"),
       true, false, kNoResult},
      {"descriptor announces 100000 bytes", oneColumn("\x01", "\x01t\xFD\xA0\x86\x01" "a"), true, false, kNoResult},
      {"descriptor of four columns", oneColumn("\x01", descriptor.substr(0, descriptor.size() - 4)), true, false,
       kNoResult},
      {"stored row announces 100000 bytes", twoColumns(past), true, false, kNoResult},
      {"stored row with one value of two", twoColumns("\x01" "a"), true, false, kNoResult},
      {"stored row whose first length runs past", twoColumns("\xFE" + std::string(8, 'x')), true, false, kNoResult},
      {"row-by-row row announces 100000 bytes", twoColumns(past), false, true, kEndedResult},
      {"row-by-row row with one value of two", twoColumns("\x01" "a"), false, true, kEndedResult},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The next statement reconnects and finds the session ready.
    FakeServer server({Script({Login(), PingOk(),
                               {Expect(Command('\x03', "SELECT a FROM t")), Send(c.answer), DrainUntilClosed()}}),
                       Script({Login(), PingOk(), {Expect(Command('\x03', "DO 1")), Send(Packet(1, Ok())),
                                                   Expect(kQuit)}})});
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server));
    // ok starts as the opposite of the expected value, so the check proves that Query wrote it.
    bool ok = !c.ok;
    std::unique_ptr<TMysqlResult> result = client.Query("SELECT a FROM t", c.store, ok);
    EXPECT_EQ(c.ok, ok);
    EXPECT_EQ(c.outcome == kEndedResult, result != nullptr);
    if (result) {
      EXPECT_TRUE(result->Eof());
      EXPECT_EQ(-1, result->FetchStatus());
      // A result that ended on a lost connection is detached from the session: Client() is null
      // and FetchStatus is -1.
      EXPECT_EQ(nullptr, result->Client());
    }
    EXPECT_EQ(kCrServerLost, client.ErrorNumber());
    EXPECT_FALSE(client.Connected());
    // DO 1 reconnects through the second script, showing that the broken answer left no state
    // behind.
    ExpectInStep(client);
    result.reset();
    Finish(client, server);
  }
}

TEST(Client, AnswerCutAtAnyByteLosesTheConnectionCleanly) {
  // A result set whose stream ends early, wherever that is: inside a
  // header, a descriptor, a row or before an end marker. The session reports
  // a lost connection, holds no half-read state and reconnects for the next
  // statement.
  const std::string answer =
      ResultSet("\x02", {Descriptor("t", "id", 11, kTypeLong, std::string("\x03\x42\x00", 3)),
                         Descriptor("t", "name", 60, kTypeVarString, std::string("\x00\x00\x00", 3))},
                {Row({"1", "Anna"}), Row({"2", std::nullopt})});
  // Every prefix length from 0, where nothing is sent, up to one byte short of the whole answer is
  // tried in both modes. Each run gets its own server and client.
  for (std::size_t cut = 0; cut < answer.size(); ++cut) {
    for (bool store : {true, false}) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + (store ? ", stored" : ", row by row"));
      FakeServer server({Script({Login(), PingOk(),
                                 {Expect(Command('\x03', "SELECT id, name FROM t")), Send(answer.substr(0, cut)),
                                  test::Close()}}),
                         Script({Login(), PingOk(), {Expect(Command('\x03', "DO 1")), Send(Packet(1, Ok())),
                                                     Expect(kQuit)}})});
      TMysqlClient client;
      ASSERT_TRUE(ConnectTo(client, server));
      bool ok = false;
      std::unique_ptr<TMysqlResult> result = client.Query("SELECT id, name FROM t", store, ok);
      while (result && !result->Eof()) result->Next();
      if (result) {
        // -1 marks a result that ended on a failure; RowByRowResultReadsOneRowPerStep shows 1 for
        // a normal end.
        EXPECT_EQ(-1, result->FetchStatus());
      }
      EXPECT_EQ(kCrServerLost, client.ErrorNumber()) << client.ErrorMessage();
      EXPECT_FALSE(client.Connected());
      // Ready, not RowByRow: the session holds no half-read result after the loss.
      EXPECT_EQ(TClientStatus::Ready, client.Status());
      ExpectInStep(client);
      result.reset();
      Finish(client, server);
    }
  }
}

// ---------------------------------------------------------------- lost connections

TEST(Client, LostConnectionIsReconnectedByTheNextCommand) {
  struct Case {
    const char* name;
    Steps firstConnection;  // after the login
    bool threadSafe;
    bool firstQueryOk;
  };
  // In the first two cases the connection closes after DO 1 was sent, so that query fails with a
  // lost server. The next DO 1 reconnects. In the third case the ping finds the connection gone,
  // and the query reconnects and succeeds by itself.
  const Case cases[] = {
      {"closed while the answer is awaited",
       {Expect(kPing), Send(Packet(1, Ok())), Expect(Command('\x03', "DO 1")), test::Close()}, false, false},
      {"the same with a thread-safe session",
       {Expect(kPing), Send(Packet(1, Ok())), Expect(Command('\x03', "DO 1")), test::Close()}, true, false},
      // The ping finds the connection gone: the query itself reconnects.
      {"closed before the ping", {test::Close()}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server({Script({Login(), c.firstConnection}),
                       Script({Login(), PingOk(),
                               {Expect(Command('\x03', "DO 1")), Send(Packet(1, Ok(5))), Expect(kQuit)}})});
    TMysqlClient client;
    client.SetThreadSafe(c.threadSafe);
    ASSERT_TRUE(ConnectTo(client, server));
    bool ok = false;
    if (!c.firstQueryOk) {
      EXPECT_EQ(nullptr, client.Query("DO 1", true, ok));
      EXPECT_FALSE(ok);
      EXPECT_EQ(kCrServerLost, client.ErrorNumber());
      EXPECT_FALSE(client.Connected());
    }
    EXPECT_EQ(nullptr, client.Query("DO 1", true, ok));
    EXPECT_TRUE(ok) << client.ErrorNumber() << " " << client.ErrorMessage();
    // Ok(5) is sent only on the second connection, so 5 proves that the answer came from the
    // reconnected session.
    EXPECT_EQ(5u, client.AffectedRows());
    Finish(client, server);
  }
}

TEST(Client, LostConnectionInsideATransactionIsNotReconnected) {
  GreetingFields noAutocommit = PlainGreeting();
  // Status 0 lacks the autocommit flag. After the SELECT the session reports the in-transaction
  // bit (checked below), and that bit is what stops the reconnect.
  noAutocommit.status = 0;
  const std::string one =
      ResultSet("\x01", {Descriptor("", "1", 1, kTypeLongLong, std::string("\x81\0\0", 3))}, {Row({"1"})});
  FakeServer server({Script({Login(noAutocommit), PingOk(),
                             {Expect(Command('\x03', "SELECT 1")), Send(one), test::Close()}}),
                     Script({Login(), PingOk(), {Expect(Command('\x03', "SELECT 2")), Send(Packet(1, Ok())),
                                                 Expect(kQuit)}})});
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query("SELECT 1", true, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  EXPECT_EQ(kServerStatusInTrans, client.ServerStatus() & kServerStatusInTrans);

  // The ping finds the connection closed. Inside a transaction the session reports the loss
  // instead of reconnecting.
  EXPECT_EQ(nullptr, client.Query("SELECT 1", true, ok));
  EXPECT_FALSE(ok);
  EXPECT_EQ(kCrServerLost, client.ErrorNumber());
  EXPECT_FALSE(client.Connected());
  // The loss clears the in-transaction bit, which is what lets SELECT 2 reconnect through the
  // second script.
  EXPECT_EQ(0u, client.ServerStatus() & kServerStatusInTrans);

  // The transaction is forgotten now; the next statement may reconnect.
  EXPECT_EQ(nullptr, client.Query("SELECT 2", true, ok));
  EXPECT_TRUE(ok) << client.ErrorMessage();
  result.reset();
  Finish(client, server);
}

// ---------------------------------------------------------------- LOAD DATA LOCAL

TEST(Client, FileRequestForAFileTheStatementDidNotNameIsRefused) {
  struct Case {
    const char* name;
    std::string statement;
    std::string requested;
    std::string serverAnswer;
  };
  const Case cases[] = {
      {"not a LOAD DATA statement", "SELECT 1", "/etc/passwd", Ok()},
      {"another file", "LOAD DATA LOCAL INFILE 'data.txt' INTO TABLE t", "/etc/passwd",
       Error(1317, "Query execution was interrupted")},
      {"LOAD DATA without LOCAL", "LOAD DATA INFILE 'data.txt' INTO TABLE t", "data.txt", Ok()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server asks for a file with 0xFB followed by the name. The session refuses by sending an
    // empty packet numbered 2 and reads the server's answer numbered 3 before it reports. Whether
    // that answer is OK or an error, the result is kCrUnknownError.
    FakeServer server(Script({Login(), PingOk(),
                              {Expect(Command('\x03', c.statement)), Send(Packet(1, "\xFB" + c.requested)),
                               Expect(Packet(2, "")), Send(Packet(3, c.serverAnswer))},
                              PingOk(), {Expect(kQuit)}}));
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server));
    bool ok = true;
    EXPECT_EQ(nullptr, client.Query(c.statement, true, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(kCrUnknownError, client.ErrorNumber());
    EXPECT_NE(std::string::npos, client.ErrorMessage().find("'" + c.requested + "'")) << client.ErrorMessage();
    EXPECT_NE(std::string::npos, client.ErrorMessage().find("did not name")) << client.ErrorMessage();
    // The ping succeeds only if the server's final answer was read, which keeps the numbering in
    // step.
    EXPECT_TRUE(client.Ping()) << "the session must stay in step";
    Finish(client, server);
  }
}

TEST(Client, NamedFileIsSentInBlocksEndedByAnEmptyPacket) {
  // Each packet of file data holds at most 61440 bytes.
  constexpr std::size_t kBlock = 61440;
  auto escape = [](const std::string& path, const std::string& quoteAs) {
    std::string out;
    for (char ch : path) out += ch == '\'' ? quoteAs : std::string(1, ch);
    return out;
  };
  struct Case {
    const char* name;
    std::string file;
    std::size_t size;
    std::string quoteAs;  // how a quote in the name is written in the statement
  };
  const Case cases[] = {
      {"empty file", "empty.txt", 0, ""},
      {"one byte", "one.txt", 1, ""},
      {"exactly one block", "block.txt", kBlock, ""},
      {"two blocks and a byte", "big.txt", kBlock * 2 + 1, ""},
      {"name with a backslash-escaped quote", "it's.txt", 5, "\\'"},
      {"name with a doubled quote", "it's.csv", 5, "''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents(c.size, '\0');
    // Bytes cycle through 0 to 250, so blocks differ from each other and contain zero bytes; a
    // reordered or truncated block fails the Expect.
    for (std::size_t i = 0; i < c.size; ++i) contents[i] = static_cast<char>(i % 251);
    const std::string path = TempPath(c.file);
    TempFile file(path, contents);
    // The statement writes a quote in the path escaped as the case says, while the server's
    // request below carries the raw path. The session must unescape the statement's name to see
    // that the two match.
    const std::string statement = "LOAD DATA LOCAL INFILE '" + escape(path, c.quoteAs) + "' INTO TABLE t";
    std::string packets;
    std::uint8_t seq = 2;
    // Data packets are numbered from 2, after the command (0) and the request (1). Two blocks and
    // a byte give data packets 2, 3 and 4, the empty end packet 5 and the server's OK 6. An empty
    // file sends only the end packet, numbered 2.
    for (std::size_t at = 0; at < c.size; at += kBlock) packets += Packet(seq++, contents.substr(at, kBlock));
    packets += Packet(seq++, "");
    FakeServer server(Script({Login(), PingOk(),
                              {Expect(Command('\x03', statement)), Send(Packet(1, "\xFB" + path)), Expect(packets),
                               Send(Packet(seq, Ok(c.size))), Expect(kQuit)}}));
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server));
    bool ok = false;
    EXPECT_EQ(nullptr, client.Query(statement, true, ok));
    EXPECT_TRUE(ok) << client.ErrorNumber() << " " << client.ErrorMessage();
    // The affected rows come from Ok(c.size); the count only shows that the OK after the data was
    // read.
    EXPECT_EQ(c.size, client.AffectedRows());
    Finish(client, server);
  }
}

TEST(Client, NamedFileThatCannotBeReadIsReportedAndTheSessionStaysUsable) {
  struct Case {
    const char* name;
    std::string path;
    int errcode;
    std::string serverAnswer;
  };
  // A missing file fails at open with ENOENT. A directory opens but fails on read with EISDIR.
  // Either way the session still sends the empty end packet.
  const Case cases[] = {
      {"missing file", TempPath("missing.txt"), ENOENT, Error(1317, "Query execution was interrupted")},
      {"a directory: opens, but reading fails", ::testing::TempDir(), EISDIR, Ok()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string statement = "LOAD DATA LOCAL INFILE '" + c.path + "' INTO TABLE t";
    FakeServer server(Script({Login(), PingOk(),
                              {Expect(Command('\x03', statement)), Send(Packet(1, "\xFB" + c.path)),
                               Expect(Packet(2, "")), Send(Packet(3, c.serverAnswer))},
                              PingOk(), {Expect(kQuit)}}));
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server));
    bool ok = true;
    EXPECT_EQ(nullptr, client.Query(statement, true, ok));
    EXPECT_FALSE(ok);
    EXPECT_EQ(kErrFileNotFound, client.ErrorNumber());
    // The message quotes the path from the server's request and gives the errno value after
    // "Errcode: ".
    EXPECT_EQ("File '" + c.path + "' not found (Errcode: " + std::to_string(c.errcode) + ")", client.ErrorMessage());
    EXPECT_TRUE(client.Ping()) << "the session must stay in step";
    Finish(client, server);
  }
}

TEST(LocalInfileName, TakesTheNameAsWrittenWithoutQuotesAndEscapes) {
  struct Case {
    std::string sql;
    bool isLoadLocal;
    std::string name;
  };
  // Leading spaces and comments, lowercase keywords, and LOW_PRIORITY or CONCURRENT before LOCAL
  // are all accepted. Backslash escapes and a doubled quote are decoded. No LOCAL, LOCALINFILE as
  // one word, the words inside a string, an unterminated name or a missing name all give false.
  const Case cases[] = {
      {"LOAD DATA LOCAL INFILE '/tmp/a.txt' INTO TABLE t", true, "/tmp/a.txt"},
      {"  /* x */ load data low_priority local infile \"b.csv\" into table t", true, "b.csv"},
      {"LOAD DATA CONCURRENT LOCAL INFILE 'c' INTO TABLE t", true, "c"},
      {"LOAD DATA LOCAL INFILE 'a\\nb\\\\c\\'d' INTO TABLE t", true, "a\nb\\c'd"},
      {"LOAD DATA LOCAL INFILE 'it''s' INTO TABLE t", true, "it's"},
      {"LOAD DATA INFILE '/tmp/a.txt' INTO TABLE t", false, ""},
      {"LOAD DATA LOCALINFILE '/tmp/a.txt' INTO TABLE t", false, ""},
      {"SELECT 'LOAD DATA LOCAL INFILE ''x'''", false, ""},
      {"LOAD DATA LOCAL INFILE 'unterminated", false, ""},
      {"LOAD DATA LOCAL INFILE", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The sentinel makes an unwritten name visible; the name is checked only when true is
    // expected.
    std::string name = "<untouched>";
    EXPECT_EQ(c.isLoadLocal, LocalInfileName(c.sql, name));
    if (c.isLoadLocal) {
      EXPECT_EQ(c.name, name);
    }
  }
}

// ---------------------------------------------------------------- result sets

// Columns id (integer), name (text) and data (BLOB, table NULL); rows with a
// NULL, an empty value and a value holding a zero byte.
const char* const kSql = "SELECT id, name, data FROM t";

std::string Answer(std::size_t rowCount = 4) {
  std::vector<std::string> rows = {Row({"1", "abc", "abc"}), Row({"2", std::nullopt, "x"}), Row({"10", "", "y"}),
                                   Row({"9", std::string("a\0b", 3), std::nullopt})};
  // resize keeps the first rowCount rows; ClosingTheSessionCutsAnOpenRowByRowResult uses 1.
  rows.resize(rowCount);
  // The header holds column count 3 followed by 7, which the session reports as ExtraInfo. The
  // name column's declared length 0x123456 needs a three-byte length.
  return ResultSet("\x03\x07",
                   {Descriptor("t", "id", 11, kTypeLong, std::string("\x03\x42\x00", 3)),
                    Descriptor("t", "name", 0x123456, kTypeVarString, std::string("\x00\x00\x00", 3)),
                    Descriptor(std::nullopt, "data", 65535, kTypeBlob, std::string("\x90\x00\x00", 3))},
                   rows);
}

// One query answered by the result set; then a ping and DO 1 to show the
// session is in step again; then the goodbye.
Steps QueryThenInStep() {
  // The ping before DO 1 shows that the session reads the whole result and returns to pinging
  // before each statement.
  return Script({Login(), PingOk(), {Expect(Command('\x03', kSql)), Send(Answer())}, PingOk(),
                 {Expect(Command('\x03', "DO 1")), Send(Packet(1, Ok())), Expect(kQuit)}});
}

TEST(Result, StoredResultHoldsDescriptorsValuesAndLengths) {
  FakeServer server(QueryThenInStep());
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query(kSql, true, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  EXPECT_TRUE(result->Stored());
  EXPECT_EQ(TClientStatus::Ready, client.Status());
  // For a stored result the session sets AffectedRows to the number of rows read.
  EXPECT_EQ(4u, client.AffectedRows());
  EXPECT_EQ(7u, client.ExtraInfo());
  EXPECT_EQ(3, result->FieldCount());
  EXPECT_EQ(4u, result->RowCount());

  struct Field {
    std::optional<std::string> table;
    std::string name;
    std::uint8_t type;
    std::uint32_t length, maxLength, flags, decimals;
  };
  // MaxLength is the longest value in the column: id's "10" gives 2, and name's "abc" and 3-byte
  // "a\0b" give 3. Flags 0x4203 come from the bytes 03 42 read low byte first.
  const Field fields[] = {
      {"t", "id", kTypeLong, 11, 2, 0x4203, 0},
      {"t", "name", kTypeVarString, 0x123456, 3, 0, 0},
      {std::nullopt, "data", kTypeBlob, 65535, 3, 0x0090, 0},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("column " + std::to_string(i));
    const TMysqlField* d = result->FieldDescriptor(i);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(fields[i].table, d->Table);
    EXPECT_EQ(fields[i].name, d->Name);
    EXPECT_EQ(fields[i].type, d->FieldType);
    EXPECT_EQ(fields[i].length, d->Length);
    EXPECT_EQ(fields[i].maxLength, d->MaxLength);
    EXPECT_EQ(fields[i].flags, d->Flags);
    EXPECT_EQ(fields[i].decimals, d->Decimals);
  }
  // Indexes outside 0 to 2 give no descriptor instead of failing.
  EXPECT_EQ(nullptr, result->FieldDescriptor(3));
  EXPECT_EQ(nullptr, result->FieldDescriptor(-1));

  struct RowValues {
    const char* id;
    const char* name;  // nullptr: NULL
    std::uint32_t nameLength;
  };
  const RowValues rows[] = {{"1", "abc", 3}, {"2", nullptr, 0}, {"10", "", 0}, {"9", "a", 3}};
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    result->Seek(r);
    // FieldLength stays 0 until FetchLengths(true) is called for the current row.
    EXPECT_EQ(0u, result->FieldLength(0)) << "lengths are computed only on request";
    result->FetchLengths(true);
    EXPECT_EQ(rows[r].id, Value(*result, 0));
    EXPECT_EQ(std::string(rows[r].id).size(), result->FieldLength(0));
    if (rows[r].name == nullptr) {
      EXPECT_EQ(nullptr, result->FieldValue(1));
    } else {
      ASSERT_NE(nullptr, result->FieldValue(1));
      EXPECT_STREQ(rows[r].name, result->FieldValue(1));
    }
    // The length counts all 3 bytes of "a\0b", while FieldValue read as a C string shows only "a";
    // the comparison after the loop checks all three bytes.
    EXPECT_EQ(rows[r].nameLength, result->FieldLength(1));
    EXPECT_EQ(nullptr, result->FieldValue(3));
    EXPECT_EQ(0u, result->FieldLength(3));
  }
  EXPECT_EQ(0, std::string(result->FieldValue(1), 3).compare(std::string("a\0b", 3)));

  // A stored result holds all its rows, so the session is free for DO 1 while the result is still
  // open.
  ExpectInStep(client);  // the session is free while a stored result is browsed
  result.reset();
  Finish(client, server);
}

TEST(Result, StoredResultMovesKeepRowIndexAndEnds) {
  FakeServer server(Script({Login(), PingOk(), {Expect(Command('\x03', kSql)), Send(Answer()), Expect(kQuit)}}));
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query(kSql, true, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  struct Move {
    const char* name;
    std::function<void(TMysqlResult&)> move;
    std::int64_t index;
    bool eof, bof;
    std::string id;
  };
  // Traced from the top: Next beyond the last row keeps index 3 and sets Eof. Prior returns false
  // at every step, and a Prior at row 0 only sets Bof. First returns false on this non-empty
  // result. Seek ignores 4 (the row count) and -1. Last moves to 3 and sets Eof.
  const Move moves[] = {
      {"as stored", [](TMysqlResult&) {}, 0, false, true, "1"},
      {"Next", [](TMysqlResult& r) { r.Next(); }, 1, false, false, "2"},
      {"Next", [](TMysqlResult& r) { r.Next(); }, 2, false, false, "10"},
      {"Next", [](TMysqlResult& r) { r.Next(); }, 3, false, false, "9"},
      {"Next past the last", [](TMysqlResult& r) { r.Next(); }, 3, true, false, "9"},
      {"Prior", [](TMysqlResult& r) { EXPECT_FALSE(r.Prior()); }, 2, false, false, "10"},
      {"Prior", [](TMysqlResult& r) { EXPECT_FALSE(r.Prior()); }, 1, false, false, "2"},
      {"Prior to the first", [](TMysqlResult& r) { EXPECT_FALSE(r.Prior()); }, 0, false, false, "1"},
      {"Prior before the first", [](TMysqlResult& r) { EXPECT_FALSE(r.Prior()); }, 0, false, true, "1"},
      {"Next", [](TMysqlResult& r) { r.Next(); }, 1, false, false, "2"},
      {"First", [](TMysqlResult& r) { EXPECT_FALSE(r.First()); }, 0, false, true, "1"},
      {"Seek 2", [](TMysqlResult& r) { r.Seek(2); }, 2, false, false, "10"},
      {"Seek to the row count", [](TMysqlResult& r) { r.Seek(4); }, 2, false, false, "10"},
      {"Seek -1", [](TMysqlResult& r) { r.Seek(-1); }, 2, false, false, "10"},
      {"Last", [](TMysqlResult& r) { r.Last(); }, 3, true, false, "9"},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    m.move(*result);
    EXPECT_EQ(m.index, result->CurrentIndex());
    EXPECT_EQ(m.eof, result->Eof());
    EXPECT_EQ(m.bof, result->Bof());
    EXPECT_EQ(m.id, Value(*result, 0));
  }
  result.reset();
  Finish(client, server);
}

TEST(Result, LocateComparesByColumnType) {
  FakeServer server(Script({Login(), PingOk(), {Expect(Command('\x03', kSql)), Send(Answer()), Expect(kQuit)}}));
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query(kSql, true, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  struct Case {
    const char* name;
    std::vector<int> columns;
    std::vector<std::string> keys;
    bool caseInsensitive;
    std::int64_t row;
  };
  // Integer columns compare as numbers, so "10" matches only row 2. Text must match fully and,
  // unless asked, with case. NULL compares as empty text, and BLOB values never match. With no
  // keys the first row matches.
  const Case cases[] = {
      {"integer 10 is not 9", {0}, {"10"}, false, 2},
      {"integer 9", {0}, {"9"}, false, 3},
      {"text", {1}, {"abc"}, false, 0},
      {"text prefix does not match", {1}, {"ab"}, false, -1},
      {"text case-sensitive", {1}, {"ABC"}, false, -1},
      {"text case-insensitive", {1}, {"ABC"}, true, 0},
      {"NULL compares as empty text", {0, 1}, {"2", ""}, false, 1},
      {"BLOB never matches", {2}, {"abc"}, false, -1},
      {"no keys match the first row", {}, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.row, result->Locate(c.columns, c.keys, c.caseInsensitive));
  }
  result.reset();
  Finish(client, server);
}

TEST(Result, EmptyStoredResultHasNoCurrentRow) {
  // One column and no rows: header 1, descriptor 2, end marker 3, end marker 4.
  const std::string empty = ResultSet("\x01", {Descriptor("t", "id", 11, kTypeLong, std::string("\0\0\0", 3))}, {});
  FakeServer server(Script({Login(), PingOk(), {Expect(Command('\x03', kSql)), Send(empty), Expect(kQuit)}}));
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query(kSql, true, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  EXPECT_EQ(0u, client.AffectedRows());
  EXPECT_TRUE(result->Eof());
  EXPECT_EQ(-1, result->CurrentIndex());
  EXPECT_EQ(nullptr, result->FieldValue(0));
  // On an empty result First returns true, whereas it returned false on the four-row result; the
  // index stays -1.
  EXPECT_TRUE(result->First());
  result->FetchLengths(true);
  EXPECT_EQ(0u, result->FieldLength(0));
  // With no keys, Locate returns -1 here, where the four-row result gave 0.
  EXPECT_EQ(-1, result->Locate({}, {}, false));
  result.reset();
  Finish(client, server);
}

TEST(Client, DescriptorFlagsAreTwoBytesOnlyWithLongFlags) {
  GreetingFields shortFlags = PlainGreeting();
  // Clearing 0x0004 (long flags) makes the descriptor's flags a single byte.
  shortFlags.capabilities = kPlainCaps & ~0x0004;
  struct Case {
    const char* name;
    GreetingFields greeting;
    std::string flagsAndDecimals;
    std::uint32_t flags, decimals;
  };
  // With long flags, the bytes 03 42 are flags 0x4203 and 02 is decimals. With one-byte flags, 03
  // is the flags and the next byte, 02 or 0x42, is decimals; in the last case the trailing 02 is
  // ignored.
  const Case cases[] = {
      {"long flags", PlainGreeting(), "\x03\x42\x02", 0x4203, 2},
      {"one-byte flags", shortFlags, "\x03\x02", 0x03, 2},
      {"one-byte flags, longer column", shortFlags, "\x03\x42\x02", 0x03, 0x42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = ResultSet("\x01", {Descriptor("t", "n", 12, kTypeDouble, c.flagsAndDecimals)}, {});
    FakeServer server(Script({Login(c.greeting), PingOk(),
                              {Expect(Command('\x03', "SELECT n FROM t")), Send(answer), Expect(kQuit)}}));
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server));
    bool ok = false;
    auto result = client.Query("SELECT n FROM t", true, ok);
    ASSERT_TRUE(ok && result) << client.ErrorMessage();
    const TMysqlField* d = result->FieldDescriptor(0);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(kTypeDouble, d->FieldType);
    EXPECT_EQ(c.flags, d->Flags);
    EXPECT_EQ(c.decimals, d->Decimals);
    result.reset();
    Finish(client, server);
  }
}

TEST(Result, RowByRowResultReadsOneRowPerStep) {
  FakeServer server(QueryThenInStep());
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query(kSql, false, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  EXPECT_FALSE(result->Stored());
  EXPECT_EQ(TClientStatus::RowByRow, client.Status());
  EXPECT_EQ(result.get(), client.CurrentResult());
  // Row by row, MaxLength stays 0, since the rows are not all known when the result is returned.
  EXPECT_EQ(0u, result->FieldDescriptor(1)->MaxLength);
  struct Expected {
    const char* id;
    bool nameIsNull;
    std::uint32_t nameLength;
  };
  const Expected rows[] = {{"1", false, 3}, {"2", true, 0}, {"10", false, 0}, {"9", false, 3}};
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    // The first row is already current when Query returns, with Bof set only there.
    EXPECT_EQ(r, result->CurrentIndex());
    EXPECT_EQ(r == 0, result->Bof());
    EXPECT_FALSE(result->Eof());
    EXPECT_EQ(rows[r].id, Value(*result, 0));
    EXPECT_EQ(std::string(rows[r].id).size(), result->FieldLength(0)) << "lengths come with the row";
    EXPECT_EQ(rows[r].nameIsNull, result->FieldValue(1) == nullptr);
    EXPECT_EQ(rows[r].nameLength, result->FieldLength(1));
    // Row by row, Seek changes nothing, as the unchanged index below shows.
    result->Seek(0);  // does nothing row by row
    EXPECT_EQ(r, result->CurrentIndex());
    result->Next();
  }
  EXPECT_TRUE(result->Eof());
  // 1 marks a normal end: the result is detached, the session is Ready again and AffectedRows
  // holds the 4 rows read.
  EXPECT_EQ(1, result->FetchStatus());
  EXPECT_EQ(nullptr, result->Client());
  EXPECT_EQ(TClientStatus::Ready, client.Status());
  EXPECT_EQ(nullptr, client.CurrentResult());
  EXPECT_EQ(4u, client.AffectedRows());
  ExpectInStep(client);
  result.reset();
  Finish(client, server);
}

// A broken row packet is decoded into the buffers of the current row before
// the fault shows; a longer row moves the buffer, so no value of the half
// decoded row may survive (the address sanitizer watches for that).
TEST(Result, BrokenRowLeavesTheLastGoodRowOrNone) {
  const std::string descriptor = Descriptor("t", "a", 10, kTypeVarString, std::string("\0\0\0", 3));
  // Row 5 announces a 100000-byte second value and carries only 100 bytes.
  const std::string answer = Packet(1, "\x02") + Packet(2, descriptor) + Packet(3, descriptor) + Packet(4, "\xFE") +
                             Packet(5, Row({"a", "b"})) +
                             Packet(6, "\x01" "c" "\xFD\xA0\x86\x01" + std::string(100, 'q'));
  FakeServer server(Script({Login(), PingOk(), {Expect(Command('\x03', "SELECT a, b FROM t")), Send(answer),
                                                DrainUntilClosed()}}));
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query("SELECT a, b FROM t", false, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  // Next decodes the broken row and loses the connection. The loop below accepts either no values
  // at all or exactly the previous row's "a" and "b".
  result->Next();
  EXPECT_EQ(kCrServerLost, client.ErrorNumber());
  EXPECT_TRUE(result->Eof());
  // Either the row read last stays current or there is no row at all.
  const char* lastGood[] = {"a", "b"};
  for (int column = 0; column < 2; ++column) {
    SCOPED_TRACE("column " + std::to_string(column));
    if (const char* value = result->FieldValue(column)) {
      EXPECT_STREQ(lastGood[column], value);
    }
  }
  result.reset();
  // No Close here: the script ends with DrainUntilClosed, and only the client's destruction ends
  // the connection.
  EXPECT_TRUE(server.Finish()) << server.Failure();
}

TEST(Result, CommandsFailWhileARowByRowResultIsOpen) {
  FakeServer server(QueryThenInStep());
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query(kSql, false, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  const std::pair<const char*, std::function<bool()>> commands[] = {
      {"Query", [&] {
         bool queryOk = true;
         // true counts as a result or a reported success; either one fails the check.
         return client.Query("DO 1", true, queryOk) != nullptr || queryOk;
       }},
      {"Ping", [&] { return client.Ping(); }},
      {"SelectDb", [&] { return client.SelectDb("other"); }},
  };
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    // Each command fails with commands out of sync while the row-by-row result is open. The
    // connection and the RowByRow state stay as they were, and nothing is written.
    EXPECT_FALSE(command());
    EXPECT_EQ(kCrCommandsOutOfSync, client.ErrorNumber());
    EXPECT_EQ(ClientErrorText(kCrCommandsOutOfSync), client.ErrorMessage());
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(TClientStatus::RowByRow, client.Status());
  }
  // Destroying the open result reads the remaining rows, after which DO 1 runs in step.
  result.reset();  // drains the rows; the script shows nothing was sent before
  ExpectInStep(client);
  Finish(client, server);
}

TEST(Result, RowByRowResultEndedEarlyLeavesTheSessionInStep) {
  struct Case {
    const char* name;
    std::function<void(std::unique_ptr<TMysqlResult>&)> end;
    std::uint64_t affectedRows;
  };
  // AffectedRows counts the rows read by the time the session is free again. Resetting right away
  // after the first row gives 1. Last reads every row, sets Eof and detaches the result.
  const Case cases[] = {
      {"destroyed after one row", [](std::unique_ptr<TMysqlResult>& r) { r.reset(); }, 1},
      {"destroyed after two rows",
       [](std::unique_ptr<TMysqlResult>& r) {
         r->Next();
         r.reset();
       },
       2},
      {"Last reads and counts the rest",
       [](std::unique_ptr<TMysqlResult>& r) {
         r->Last();
         EXPECT_EQ(4u, r->RowCount());
         EXPECT_EQ(3, r->CurrentIndex());
         EXPECT_EQ("9", Value(*r, 0));  // the last row read stays current
         EXPECT_TRUE(r->Eof());
         EXPECT_EQ(nullptr, r->Client());
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(QueryThenInStep());
    TMysqlClient client;
    ASSERT_TRUE(ConnectTo(client, server));
    bool ok = false;
    auto result = client.Query(kSql, false, ok);
    ASSERT_TRUE(ok && result) << client.ErrorMessage();
    c.end(result);
    EXPECT_EQ(TClientStatus::Ready, client.Status());
    EXPECT_EQ(nullptr, client.CurrentResult());
    EXPECT_EQ(c.affectedRows, client.AffectedRows());
    ExpectInStep(client);
    result.reset();
    Finish(client, server);
  }
}

TEST(Result, ClosingTheSessionCutsAnOpenRowByRowResult) {
  // Only the first row is sent (no end marker), so that the session leaves
  // nothing unread behind when it closes.
  std::string firstRow = Answer(1);
  // Every packet with a one-byte payload has the same size whatever its number, so this removes
  // exactly the final end marker and leaves the header, descriptors and first row.
  firstRow.resize(firstRow.size() - Packet(0, "\xFE").size());
  FakeServer server(Script({Login(), PingOk(), {Expect(Command('\x03', kSql)), Send(firstRow), Expect(kQuit)}}));
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  bool ok = false;
  auto result = client.Query(kSql, false, ok);
  ASSERT_TRUE(ok && result) << client.ErrorMessage();
  // Close detaches the open result, so its Next ends at once with FetchStatus -1 instead of
  // reading.
  client.Close();
  EXPECT_EQ(nullptr, result->Client());
  EXPECT_EQ(nullptr, client.CurrentResult());
  result->Next();
  EXPECT_TRUE(result->Eof());
  EXPECT_EQ(-1, result->FetchStatus());
  result.reset();
  EXPECT_TRUE(server.Finish()) << server.Failure();
}

// ---------------------------------------------------------------- compression

TEST(Client, CompressedSessionFramesEverythingAfterTheLogin) {
  GreetingFields compressing = PlainGreeting();
  // 0xF7FE offers compression, so everything after the login travels in compressed frames.
  compressing.capabilities = 0xF7FE;
  const std::string value(300, 'z');
  const std::string answer = ResultSet(
      "\x01", {Descriptor("t", "v", 300, kTypeVarString, std::string("\0\0\0", 3))}, {Row({value + "end"})});
  // The result arrives as a zlib frame that ends inside the row packet and a
  // stored frame with the rest.
  const std::size_t cut = answer.size() - 10;
  const std::string firstPart = answer.substr(0, cut);
  // Frames are numbered per command across both directions. The ping is frame 0 and its OK 1. The
  // query is 0, the deflated part 1 (its last argument is the uncompressed length, 0 for frames
  // sent as is) and the rest 2. The file refusal is frame 2 from the client, answered by frame 3.
  FakeServer server(Script({
      Login(compressing, Auth(0xA0A5, "root", std::string(1, '\0'))),
      {Expect(CompressedFrame(0, kPing, 0)), Send(CompressedFrame(1, Packet(1, Ok()), 0)),
       Expect(CompressedFrame(0, Command('\x03', "SELECT v FROM t"), 0)),
       Send(CompressedFrame(1, Deflate(firstPart), static_cast<std::uint32_t>(cut)), 20),
       Send(CompressedFrame(2, answer.substr(cut), 0))},
      // Frames are numbered per command across both directions: the
      // refusal of a file request is the third frame of its command.
      {Expect(CompressedFrame(0, kPing, 0)), Send(CompressedFrame(1, Packet(1, Ok()), 0)),
       Expect(CompressedFrame(0, Command('\x03', "SELECT 2"), 0)),
       Send(CompressedFrame(1, Packet(1, "\xFB/etc/passwd"), 0)), Expect(CompressedFrame(2, Packet(0, ""), 0)),
       Send(CompressedFrame(3, Packet(3, Ok()), 0))},
      {Expect(CompressedFrame(0, kQuit, 0))},
  }));
  TMysqlClient client;
  ASSERT_TRUE(ConnectTo(client, server));
  EXPECT_TRUE(client.Compressed());
  bool ok = false;
  auto result = client.Query("SELECT v FROM t", true, ok);
  ASSERT_TRUE(ok && result) << client.ErrorNumber() << " " << client.ErrorMessage();
  EXPECT_EQ(value + "end", Value(*result, 0));
  EXPECT_EQ(nullptr, client.Query("SELECT 2", true, ok));
  EXPECT_FALSE(ok);
  // The refused file request yields kCrUnknownError here too, inside compressed frames.
  EXPECT_EQ(kCrUnknownError, client.ErrorNumber()) << client.ErrorMessage();
  result.reset();
  Finish(client, server);
}

// ---------------------------------------------------------------- version number

TEST(ServerVersionNumber, PadsSingleDigitRunsAndSaturates) {
  struct Case {
    std::string version;
    std::uint64_t number;
  };
  // Digit runs are joined, and a single-digit run is padded to two digits except when it is the
  // first or the last. For example, "4.0.18" gives 4, 00, 18, which is 40018, and "4.1.2" gives 4,
  // 01, 2, which is 4012. Without digits the result is 0. A result beyond the range of
  // std::uint64_t saturates at its maximum.
  const Case cases[] = {
      {"4.0.18-nt", 40018},
      {"4.1.22", 40122},
      {"3.23.58", 32358},
      {"4.1.2", 4012},
      {"", 0},
      {"MariaDB", 0},
      {"5.5.5-10.11.19-MariaDB-0+deb12u1", 5050510111900121ull},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::numeric_limits<std::uint64_t>::max()},
      {"99.99.99.99.99.99.99.99.99.99", std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(c.number, ServerVersionNumberOf(c.version));
  }
}

}  // namespace
}  // namespace corvanta
