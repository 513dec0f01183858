/*
 * Holds the server character-set number in one atomic byte; relaxed loads and stores give whole
 * values but order nothing around them.
 */
#include "access/server_info.h"

#include <atomic>

namespace corvanta {

namespace {
std::atomic<std::uint8_t> serverCharset{0};
}  // namespace

std::uint8_t ServerCharset() { return serverCharset.load(std::memory_order_relaxed); }
void SetServerCharset(std::uint8_t value) { serverCharset.store(value, std::memory_order_relaxed); }

}  // namespace corvanta
