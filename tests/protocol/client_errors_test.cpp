#include "protocol/client_errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace corvanta {
namespace {

static_assert(std::size(ClientErrorMessages) == 21);

struct NamedCode {
  int constant;
  int number;
  const char* text;
};

// Each named constant with the number it must have and the exact message
// recorded under it. Several texts are format strings whose conversions the
// raising sites rely on (%lu versus %u, the two blanks before "pipe:").
constexpr NamedCode kNamedCodes[] = {
    {kCrUnknownError, 2000, "Unknown MySQL error"},
    {kCrConnectionError, 2003, "Can't connect to MySQL server on '%-.64s' (%d)"},
    {kCrIpSockError, 2004, "Can't create TCP/IP socket (%d)"},
    {kCrUnknownHost, 2005, "Unknown MySQL Server Host '%-.64s' (%d)"},
    {kCrServerGone, 2006, "MySQL server has gone away"},
    {kCrVersionError, 2007, "Protocol mismatch. Server Version = %d Client Version = %d"},
    {kCrOutOfMemory, 2008, "MySQL client run out of memory"},
    {kCrServerLost, 2013, "Lost connection to MySQL server during query"},
    {kCrCommandsOutOfSync, 2014, "Commands out of sync;  You can't run this command now"},
    {kCrNamedPipeWaitError, 2016,
     "Can't wait for named pipe to host: %-.64s  pipe: %-.32s (%lu)"},
    {kCrNamedPipeOpenError, 2017,
     "Can't open named pipe to host: %-.64s  pipe: %-.32s (%u)"},
    {kCrNamedPipeSetStateError, 2018,
     "Can't set state of named pipe to host: %-.64s  pipe: %-.32s (%lu)"},
    {kCrNetPacketTooLarge, 2020, "Got packet bigger than 'max_allowed_packet'"},
};

TEST(ClientErrorsTest, NamedCodesHaveTheirNumbersAndExactMessages) {
  for (const NamedCode& c : kNamedCodes) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.constant, c.number);
    EXPECT_STREQ(ClientErrorText(c.constant), c.text);
  }
  EXPECT_EQ(kErNetPacketTooLarge, 1153);
}

// Codes that are never raised still hold their positions; a shifted table
// would show up here as a neighbour's text.
TEST(ClientErrorsTest, UnraisedCodesKeepTheirPositions) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {2001, "Can't create UNIX socket (%d)"},
      {2002, "Can't connect to local MySQL server through socket '%-.64s' (%d)"},
      {2009, "Wrong host info"},
      {2010, "Localhost via UNIX socket"},
      {2011, "%-.64s via TCP/IP"},
      {2012, "Error in server handshake"},
      {2015, "%-.64s via named pipe"},
      {2019, "Can't initialize character set %-.64s (path: %-.64s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(ClientErrorText(c.code), c.text);
    EXPECT_STREQ(ClientErrorMessages[c.code - 2000], c.text);
  }
}

TEST(ClientErrorsTest, FormattedConnectErrorCutsHostAt64Characters) {
  const std::string host(80, 'h');
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, ClientErrorText(kCrConnectionError), host.c_str(), 111);
  EXPECT_EQ(std::string(buffer),
            "Can't connect to MySQL server on '" + std::string(64, 'h') + "' (111)");
}

TEST(ClientErrorsTest, CodesOutsideTheTableFallBackToUnknownError) {
  for (int code : {0, 1999, 2021, kErNetPacketTooLarge}) {
    SCOPED_TRACE(code);
    EXPECT_STREQ(ClientErrorText(code), "Unknown MySQL error");
  }
}

}  // namespace
}  // namespace corvanta
