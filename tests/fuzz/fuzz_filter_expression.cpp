// Fuzzes the filter expression compiler: any text either compiles or raises
// EDatabaseError with one of the compiler's messages, and every compiled
// expression keeps all its offsets inside the size its header states.
//
// Input: byte 0 picks the options (bit 0 case-insensitive, bit 1 no partial
// compare), the rest is the filter text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/exceptions.h"
#include "framework/filter_expression.h"
#include "framework/logical_field_types.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using corvanta::TFilterField;

// The fields the compiler resolves names against, each with a name, a logical type and a number.
const std::vector<TFilterField> kFields = {
    {"Name", corvanta::lftString, 1},    {"Price", corvanta::lftFloat, 2},    {"Qty", corvanta::lftInt32, 3},
    {"Unit Price", corvanta::lftFloat, 4}, {"Born", corvanta::lftDate, 5},    {"Opens", corvanta::lftTime, 6},
    {"Stamp", corvanta::lftDateTime, 7}, {"Active", corvanta::lftBoolean, 8}, {"Memo", corvanta::lftBlob, 9},
    {"Big", corvanta::lftInt64, 10},
};

// Checks a compiled expression's bytes: a header, then a node area from nodeStart_ to
// literalStart_, then a literal area up to the end. It holds only a reference, so the vector must
// outlive it.
class LayoutCheck {
 public:
  explicit LayoutCheck(const std::vector<std::uint8_t>& code) : code_(code) {}

  // Header words are little-endian: version at 0, total size at 2, node count at 4, node area
  // start at 6, literal area start at 8. The walk starts at node offset 0, and the nodes it
  // reaches must number exactly what the header states.
  void Run() {
    FUZZ_CHECK(code_.size() >= corvanta::kFilterHeaderSize && code_.size() <= corvanta::kFilterMaxSize);
    FUZZ_CHECK(U16(0) == corvanta::kFilterExpressionVersion);
    FUZZ_CHECK(U16(2) == code_.size());
    nodeStart_ = U16(6);
    literalStart_ = U16(8);
    FUZZ_CHECK(nodeStart_ == corvanta::kFilterHeaderSize);
    FUZZ_CHECK(literalStart_ >= nodeStart_ && literalStart_ <= code_.size());
    // One flag per byte of the node area, indexed by a node's offset within it.
    visited_.assign(literalStart_ - nodeStart_, false);
    // Walk with an explicit stack: the tree may be thousands of nodes deep.
    std::vector<std::uint16_t> pending = {0};
    std::size_t count = 0;
    while (!pending.empty()) {
      const std::uint16_t offset = pending.back();
      pending.pop_back();
      // A second visit means two links share a node or form a cycle; refusing it also bounds the
      // walk.
      FUZZ_CHECK(offset < visited_.size() && !visited_[offset]);
      visited_[offset] = true;
      ++count;
      const std::size_t at = nodeStart_ + offset;
      // Every node starts with its 4-byte class word followed by its fields.
      FUZZ_CHECK(at + 8 <= literalStart_);
      // The class is two 16-bit words, low one first; bytes 02 00 00 00 give class 2.
      const std::uint32_t cls = U16(at) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
      switch (cls) {
        // Class 1 has one child; classes 2 and 3 have two, at different places; class 4 names a
        // text in the literal area.
        case 1: InNodes(at, 10); pending.push_back(U16(at + 8)); break;
        case 2: InNodes(at, 12); pending.push_back(U16(at + 8)); pending.push_back(U16(at + 10)); break;
        case 3: InNodes(at, 16); pending.push_back(U16(at + 12)); pending.push_back(U16(at + 14)); break;
        case 4: InNodes(at, 12); Text(U16(at + 10)); break;
        // A string literal's size counts its closing zero, so "ab" must be stored with size 3.
        case 5: {
          InNodes(at, 14);
          const std::uint16_t type = U16(at + 8);
          const std::uint16_t size = U16(at + 10);
          const std::uint16_t literal = U16(at + 12);
          FUZZ_CHECK(literalStart_ + literal + size <= code_.size());
          if (type == corvanta::lftString) FUZZ_CHECK(Text(literal) + 1 == size);
          break;
        }
        case 11:
          InNodes(at, 12);
          pending.push_back(U16(at + 8));
          // Zero marks a missing second child; it cannot be a real child, since offset 0 is the
          // root.
          if (U16(at + 10) != 0) pending.push_back(U16(at + 10));
          break;
        default: FUZZ_CHECK(false && "node class");
      }
    }
    FUZZ_CHECK(count == U16(4));
  }

 private:
  // Reads a little-endian word after a bounds check; bytes 34 12 give 0x1234.
  std::uint16_t U16(std::size_t at) const {
    FUZZ_CHECK(at + 2 <= code_.size());
    return static_cast<std::uint16_t>(code_[at] | code_[at + 1] << 8);
  }
  void InNodes(std::size_t at, std::size_t size) const { FUZZ_CHECK(at + size <= literalStart_); }
  // The length of a zero-terminated text in the literal area.
  std::size_t Text(std::uint16_t literal) const {
    FUZZ_CHECK(literalStart_ + literal < code_.size());
    const std::uint8_t* p = code_.data() + literalStart_ + literal;
    // The search stops at the end of the code, so an unterminated text fails the check instead of
    // reading past it.
    const void* end = std::memchr(p, 0, code_.size() - literalStart_ - literal);
    FUZZ_CHECK(end != nullptr);
    return static_cast<const std::uint8_t*>(end) - p;
  }

  const std::vector<std::uint8_t>& code_;
  std::size_t nodeStart_ = 0;
  std::size_t literalStart_ = 0;
  std::vector<bool> visited_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // There is no options byte to read.
  if (size == 0) return 0;
  corvanta::TFilterOptions options;
  if (data[0] & 1) options.Include(corvanta::foCaseInsensitive);
  if (data[0] & 2) options.Include(corvanta::foNoPartialCompare);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    const std::vector<std::uint8_t> code = corvanta::CompileFilterExpression(text, kFields, options);
    // Only text that compiles is checked for its layout.
    LayoutCheck(code).Run();
  } catch (const corvanta::EDatabaseError& error) {
    const std::string& m = error.Message();
    // rfind at position 0 tests for a prefix; any other message fails the run.
    FUZZ_CHECK(m.rfind("Invalid filter expression: expected ", 0) == 0 || m.rfind("Field '", 0) == 0);
  }
  return 0;
}
