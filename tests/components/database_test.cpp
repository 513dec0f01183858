// The database component and the engine's error reporting without a server:
// a port where nothing listens stands in for a failing server.
#include "components/database.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "access/server_info.h"
#include "components/database_error.h"
#include "framework/convert.h"

namespace corvanta {
namespace {

// A loopback port that was free a moment ago.
int UnusedPort() {
  // Binding to port 0 makes the kernel choose a free loopback port, and getsockname reads that
  // port back. Once the socket is closed nothing listens there, so a connect is refused, though
  // another process may take the port in the meantime.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(Database, NewComponentHasPortAndTimeoutLines) {
  TmySQLDatabase db(nullptr);
  // A new component holds exactly these two lines, in this order.
  EXPECT_EQ((std::vector<std::string>{"Port=3306", "TIMEOUT=30"}), db.Params().Lines());
  EXPECT_EQ(3306u, db.Port());
  EXPECT_EQ(30u, db.ConnectionTimeout());
  EXPECT_TRUE(db.KeepConnection());
  EXPECT_EQ(tiReadCommitted, db.TransIsolation());
  EXPECT_FALSE(db.Connected());
}

// Setters append their key lines after the default ones, in call order, while an edit made through
// Params does not change the property.
TEST(Database, PropertiesWriteTheirKeysOneWayOnly) {
  TmySQLDatabase db(nullptr);
  db.SetUserName("root");
  db.SetUserPassword("secret");
  db.SetHost("127.0.0.1");
  db.SetDatabaseName("shop");
  db.SetPort(28647);
  EXPECT_EQ((std::vector<std::string>{"Port=28647", "TIMEOUT=30", "UID=root", "PWD=secret", "Host=127.0.0.1",
                                      "DatabaseName=shop"}),
            db.Params().Lines());
  db.SetUserPassword("");
  EXPECT_EQ(-1, db.Params().IndexOfName("PWD")) << "an empty password removes the line";
  db.Params().SetValues("Port", "1234");
  EXPECT_EQ(28647u, db.Port()) << "editing Params leaves the property alone";
}

// With the login prompt on, OnLogin is called once with an empty list; left empty, the list
// removes UID and PWD from Params. Open still goes ahead and fails on the unused port.
TEST(Database, LoginHandlerThatLeavesTheListEmptyRemovesUserAndPassword) {
  TmySQLDatabase db(nullptr);
  db.Params().SetValues("UID", "root");
  db.Params().SetValues("PWD", "pw");
  db.Params().SetValues("Port", IntToStr(UnusedPort()));
  db.Params().SetValues("Host", "127.0.0.1");
  db.SetLoginPrompt(true);
  int calls = 0;
  db.OnLogin = [&](TmySQLDatabase* database, TStringList& loginParams) {
    ++calls;
    EXPECT_EQ(&db, database);
    // The list starts empty even though Params holds UID and PWD.
    EXPECT_EQ(0, loginParams.Count());
  };
  EXPECT_THROW(db.Open(), EmySQLDatabaseError);
  EXPECT_EQ(1, calls);
  EXPECT_EQ(-1, db.Params().IndexOfName("UID"));
  EXPECT_EQ(-1, db.Params().IndexOfName("PWD"));
}

TEST(Database, RefusedConnectReportsTheClientErrorThroughTheChain) {
  TmySQLDatabase db(nullptr);
  db.Params().SetValues("Port", IntToStr(UnusedPort()));
  db.Params().SetValues("Host", "127.0.0.1");
  // Sets a nonzero character set first, so the check below shows that a failed Open resets it to
  // 0.
  SetServerCharset(15);
  try {
    db.Open();
    FAIL() << "connected";
  } catch (const EmySQLDatabaseError& e) {
    EXPECT_EQ(1001, e.ErrorCode());
    EXPECT_EQ("Can't connect to MySQL server on '127.0.0.1' (111)\r\nmySQL Error Code: (2003)", e.Message());
  }
  EXPECT_FALSE(db.Connected());
  // A failed Open leaves no connection handle behind.
  EXPECT_EQ(nullptr, db.Handle());
  EXPECT_EQ(0, ServerCharset()) << "a failed open leaves no character set";
}

TEST(Database, MalformedPortFailsWithTheConversionError) {
  // Both "abc" and the empty text fail the integer conversion of the port when Execute opens the
  // connection, and the conversion error passes through rather than becoming an engine error.
  for (const char* port : {"abc", ""}) {
    TmySQLDatabase db(nullptr);
    db.Params().SetValues("Port", port);
    try {
      db.Execute("SELECT 1");
      ADD_FAILURE() << "no exception for '" << port << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ("'" + std::string(port) + "' is not a valid integer value", e.Message());
    }
  }
}

// Code-only failures overwrite the remembered message but not the number, so
// after a server error they still read in the DBI form.
TEST(Engine, CodeOnlyFailuresUseTheDbiForm) {
  TmySQLEngine engine(false);
  TNativeConnect* none = nullptr;
  // A null connection gives kEngineInvalidHandle, with no native error to report.
  EXPECT_EQ(kEngineInvalidHandle, engine.EndTransaction(none, nullptr, 0));
  EXPECT_EQ("DBI Error Code: (9990)\r\n \r\nInvalid handle to the function.",
            EngineErrorMessage(engine, kEngineInvalidHandle));

  TStringList params{"Port=" + IntToStr(UnusedPort()), "Host=127.0.0.1"};
  TNativeConnect* connection = nullptr;
  // A refused connect returns kEngineNativeError, leaves connection null and records client error
  // 2003 with its text.
  EXPECT_EQ(kEngineNativeError, engine.OpenConnection({}, params, connection));
  EXPECT_EQ(nullptr, connection);
  EXPECT_EQ(2003, engine.NativeErrorNumber());
  EXPECT_EQ("Can't connect to MySQL server on '127.0.0.1' (111)\r\nmySQL Error Code: (2003)",
            EngineErrorMessage(engine, kEngineNativeError));

  std::int32_t rows = 0;
  // This failure replaces the remembered message but keeps 2003 as the number.
  EXPECT_EQ(kEngineInvalidHandle, engine.ExecuteDirect(nullptr, 2, "SELECT 1", rows));
  EXPECT_EQ("DBI Error Code: (10763)\r\n \r\nTable is read only.", EngineErrorMessage(engine, 10763));
  // A code missing from the text table still gets the DBI form, with "Unknown error" as its text.
  EXPECT_EQ("DBI Error Code: (4242)\r\n \r\nUnknown error", EngineErrorMessage(engine, 4242));
}

TEST(Engine, ForeignExceptionsPassThrough) {
  TmySQLEngine engine(false);
  TNativeConnect* connection = nullptr;
  // "Port=x" raises EConvertError straight out of OpenConnection, and the engine records no native
  // number or message for it.
  EXPECT_THROW(engine.OpenConnection({}, TStringList{"Port=x"}, connection), EConvertError);
  EXPECT_EQ(0, engine.NativeErrorNumber());
  EXPECT_EQ("", engine.NativeErrorMessage());
}

TEST(Engine, CodeTexts) {
  const struct {
    std::uint16_t code;
    const char* text;
  } cases[] = {{8705, "At beginning of table."}, {8706, "At end of table."}, {9990, "Invalid handle to the function."},
               {10763, "Table is read only."},   {13062, "Update aborted."},  {1001, "Unknown error"},
               {1, "Unknown error"}};
  // Codes missing from the table, 1001 and 1 among them, answer "Unknown error".
  for (const auto& c : cases) EXPECT_STREQ(c.text, EngineCodeText(c.code)) << c.code;
}

}  // namespace
}  // namespace corvanta
