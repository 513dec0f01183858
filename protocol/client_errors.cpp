/*
 * Maps each client error code in 2000..2020 to its message or format string by position in one
 * fixed table. ClientErrorText turns a code into a text by subtracting 2000 and indexing the
 * table. Codes outside the range fall back to the first entry rather than reading past the table.
 */
#include "protocol/client_errors.h"

namespace corvanta {

// Sized 2020 - 2000 + 1 = 21, and order is the mapping: code 2013 lands on index 13, "Lost
// connection…". Inserting or dropping an entry would shift the message of every later code.
const char* const ClientErrorMessages[kCrMaxError - kCrMinError + 1] = {
    "Unknown MySQL error",                                                // 2000
    "Can't create UNIX socket (%d)",                                      // 2001
    "Can't connect to local MySQL server through socket '%-.64s' (%d)",   // 2002
    "Can't connect to MySQL server on '%-.64s' (%d)",                     // 2003
    "Can't create TCP/IP socket (%d)",                                    // 2004
    "Unknown MySQL Server Host '%-.64s' (%d)",                            // 2005
    "MySQL server has gone away",                                         // 2006
    "Protocol mismatch. Server Version = %d Client Version = %d",         // 2007
    "MySQL client run out of memory",                                     // 2008
    "Wrong host info",                                                    // 2009
    "Localhost via UNIX socket",                                          // 2010
    "%-.64s via TCP/IP",                                                  // 2011
    "Error in server handshake",                                          // 2012
    "Lost connection to MySQL server during query",                       // 2013
    "Commands out of sync;  You can't run this command now",              // 2014
    "%-.64s via named pipe",                                              // 2015
    "Can't wait for named pipe to host: %-.64s  pipe: %-.32s (%lu)",      // 2016
    "Can't open named pipe to host: %-.64s  pipe: %-.32s (%u)",           // 2017
    "Can't set state of named pipe to host: %-.64s  pipe: %-.32s (%lu)",  // 2018
    "Can't initialize character set %-.64s (path: %-.64s)",               // 2019
    "Got packet bigger than 'max_allowed_packet'",                        // 2020
};

const char* ClientErrorText(int code) {
  // The server's 1153 or any number above 2020 answers index 0, so the pointer is never out of
  // bounds or null.
  if (code < kCrMinError || code > kCrMaxError) {
    return ClientErrorMessages[0];
  }
  return ClientErrorMessages[code - kCrMinError];
}

}  // namespace corvanta
