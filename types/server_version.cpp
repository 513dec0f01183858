/*
 * Keeps the process-wide server version number in one atomic, 0 until set; relaxed loads and
 * stores order no other memory.
 */
#include "types/server_version.h"

#include <atomic>

namespace corvanta {

namespace {
std::atomic<std::uint64_t> serverVersionNumber{0};
}  // namespace

std::uint64_t ServerVersionNumber() { return serverVersionNumber.load(std::memory_order_relaxed); }
void SetServerVersionNumber(std::uint64_t value) { serverVersionNumber.store(value, std::memory_order_relaxed); }

}  // namespace corvanta
