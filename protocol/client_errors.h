// Numbers and messages of the failures the protocol client detects itself.
//
// Client-side failures are recorded as a number in 2000..2020 plus the message
// from ClientErrorMessages; several messages are printf-style format strings
// (%d signed, %u/%lu unsigned, %-.64s / %-.32s a string cut to 64 / 32
// characters) that the recording site fills in with snprintf. Server error
// packets carry their own numbers and texts and never come through here.
//
// Everything here is immutable and safe to use from any thread.

#ifndef CORVANTA_PROTOCOL_CLIENT_ERRORS_H_
#define CORVANTA_PROTOCOL_CLIENT_ERRORS_H_

namespace corvanta {

inline constexpr int kCrMinError = 2000;
inline constexpr int kCrMaxError = 2020;

inline constexpr int kCrUnknownError = 2000;
inline constexpr int kCrConnectionError = 2003;       // host, socket error
inline constexpr int kCrIpSockError = 2004;           // socket error
inline constexpr int kCrUnknownHost = 2005;           // host, socket error
inline constexpr int kCrServerGone = 2006;
inline constexpr int kCrVersionError = 2007;          // server version, 10
inline constexpr int kCrOutOfMemory = 2008;
inline constexpr int kCrServerLost = 2013;
inline constexpr int kCrCommandsOutOfSync = 2014;
inline constexpr int kCrNamedPipeWaitError = 2016;    // host, pipe, error (%lu)
inline constexpr int kCrNamedPipeOpenError = 2017;    // host, pipe, error (%u)
inline constexpr int kCrNamedPipeSetStateError = 2018;  // host, pipe, error (%lu)
inline constexpr int kCrNetPacketTooLarge = 2020;

// The server's own "packet too large" number. The packet layer uses it
// internally for an oversized outgoing packet or read buffer; a read that
// fails this way is reported to callers as kCrNetPacketTooLarge.
inline constexpr int kErNetPacketTooLarge = 1153;

// Element k is the message of code 2000 + k; codes that are never raised keep
// their place so that lookup stays positional.
extern const char* const ClientErrorMessages[kCrMaxError - kCrMinError + 1];

// The message (or format string) of a client error code in 2000..2020.
// Any other code answers the message of 2000 ("Unknown MySQL error").
const char* ClientErrorText(int code);

}  // namespace corvanta

#endif  // CORVANTA_PROTOCOL_CLIENT_ERRORS_H_
