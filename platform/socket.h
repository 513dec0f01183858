// Thin TCP/IPv4 socket calls for the protocol transport.
//
// Every failing call stores its error number (an errno value, or for name
// look-ups the resolver's own code) as the calling thread's last socket
// error, read with LastSocketError(). Nothing here throws. Sends never raise
// SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvanta::platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// The calling thread's last socket error; SetLastSocketError replaces it.
int LastSocketError();
void SetLastSocketError(int error);

// Classification of a socket error for retry loops.
bool IsWouldBlock(int error);   // EWOULDBLOCK, EAGAIN or EINPROGRESS
bool IsInterrupted(int error);  // EINTR

// A new IPv4 stream socket, or kInvalidSocket.
SocketHandle CreateTcpSocket();

// Resolves host to an IPv4 address in network byte order. A dotted address is
// used without a look-up. False when the host is unknown (the resolver's code
// becomes the last socket error).
bool ResolveIPv4(const std::string& host, std::uint32_t* address);

// Starts a connect to address:port (host byte order for the port). 0 when
// connected or in progress, -1 otherwise.
int ConnectIPv4(SocketHandle socket, std::uint32_t address, std::uint16_t port);

// Waits until the socket can be read (data or end of stream) or written.
// seconds < 0 waits without limit; any limit, however long, is kept.
// 1 ready, 0 time-out, -1 failure.
int WaitReadable(SocketHandle socket, int seconds);
int WaitWritable(SocketHandle socket, int seconds);

// One recv/send; the count, 0 for end of stream (recv), -1 on failure. A
// send never blocks, whatever the socket's mode: when nothing fits it fails
// with would-block.
long Receive(SocketHandle socket, void* buffer, std::size_t size);
long SendBytes(SocketHandle socket, const void* buffer, std::size_t size);

// 0 on success, -1 on failure.
int SetNonBlocking(SocketHandle socket, bool nonBlocking);
int SetNoDelay(SocketHandle socket, bool on);
// Keep-alive on: probes after 60 s of silence, every 10 s, 6 of them.
int SetKeepAlive(SocketHandle socket, bool on);

// The error of an asynchronous connect (SO_ERROR), 0 when there is none.
int PendingSocketError(SocketHandle socket);

// Shuts both directions down and closes the socket.
void ShutdownAndClose(SocketHandle socket);

}  // namespace corvanta::platform
