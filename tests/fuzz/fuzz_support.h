// What the fuzzers share: a check that stops the run with a message when a
// property of the code under test does not hold. libFuzzer treats the abort
// as a crash and keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

// A peer on the far end of a socket pair that says its bytes at once, ends
// its side of the stream, and reads (and drops) whatever the near end sends
// until that end closes. The near end is Near(); whoever takes it over must
// close it before the peer is destroyed, or the destructor waits for ever.
class FuzzPeer {
 public:
  FuzzPeer(const std::uint8_t* data, std::size_t size) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) return;
    thread_ = std::thread([this, data, size] {
      std::size_t done = 0;
      while (done < size) {
        const ssize_t n = send(fds_[1], data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      shutdown(fds_[1], SHUT_WR);
      char sink[4096];
      while (read(fds_[1], sink, sizeof sink) > 0) {
      }
    });
  }
  ~FuzzPeer() {
    if (thread_.joinable()) thread_.join();
    if (fds_[1] >= 0) close(fds_[1]);
  }
  FuzzPeer(const FuzzPeer&) = delete;
  FuzzPeer& operator=(const FuzzPeer&) = delete;

  bool Ready() const { return fds_[0] >= 0; }
  int Near() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::thread thread_;
};
