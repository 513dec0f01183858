#include "access/filter.h"

#include <compare>
#include <cstring>
#include <string>
#include <string_view>

#include "access/field_values.h"
#include "framework/date_time.h"
#include "framework/filter_expression.h"
#include "platform/text_case.h"
#include "types/sql_text.h"

namespace corvanta {

namespace {

constexpr std::size_t kNodeHeader = 8;  // class and operator

std::uint16_t Get16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t Get32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Variant PureDate(std::int32_t dayNumber) { return VarDateTime{static_cast<double>(dayNumber - kDateDelta)}; }
Variant PureTime(std::int32_t msecs) { return VarDateTime{static_cast<double>(msecs) / kMSecsPerDay}; }
Variant DateTimeOfMSecs(double msecs) { return VarDateTime{TimeStampToDateTime(MSecsToTimeStamp(msecs))}; }

}  // namespace

TmySQLFilter::TmySQLFilter(TmySQLFields& fields, TRecordFilterCallback callback, const std::uint8_t* expression,
                           void* clientValue)
    : fields_(fields), callback_(std::move(callback)), clientValue_(clientValue) {
  if (callback_ || expression == nullptr) return;
  const std::size_t size = Get16(expression + 2);
  if (size < kFilterHeaderSize) return;
  expression_.assign(expression, expression + size);
  nodeStart_ = Get16(expression + 6);
  literalStart_ = Get16(expression + 8);
}

Variant TmySQLFilter::Evaluate(std::uint8_t* record) {
  if (!active_) return false;
  record_ = record;
  if (callback_) return callback_(clientValue_, record, 0) != 0;
  try {
    Variant result = Node(0);
    if (result.IsNull()) return false;
    return result;
  } catch (...) {
    // Whatever went wrong, the record does not pass.
    return false;
  }
}

// The index-th 16-bit member after a node's class and operator.
bool TmySQLFilter::Member16(std::size_t node, std::size_t index, std::uint16_t& value) const {
  const std::size_t at = nodeStart_ + node + kNodeHeader + 2 * index;
  if (at + 2 > expression_.size()) return false;
  value = Get16(expression_.data() + at);
  return true;
}

Variant TmySQLFilter::Node(std::size_t at) {
  const std::size_t start = nodeStart_ + at;
  if (start < nodeStart_ || start + kNodeHeader > expression_.size()) return {};
  const std::uint8_t* node = expression_.data() + start;
  const auto nodeClass = static_cast<TFilterNodeClass>(Get32(node));
  const auto op = static_cast<TFilterOperator>(Get32(node + 4));
  // Operands always follow their node, so walking only forward cannot loop.
  auto operand = [&](std::size_t index) -> Variant {
    std::uint16_t offset;
    if (!Member16(at, index, offset) || offset <= at) return {};
    return Node(offset);
  };

  switch (nodeClass) {
    case TFilterNodeClass::Field: {
      std::uint16_t number;
      return Member16(at, 0, number) ? FieldValue(number) : Variant();
    }
    case TFilterNodeClass::Constant: {
      std::uint16_t type, size, offset;
      if (!Member16(at, 0, type) || !Member16(at, 1, size) || !Member16(at, 2, offset)) return {};
      return ConstantValue(type, size, offset);
    }
    case TFilterNodeClass::Unary: {
      const Variant value = operand(0);
      switch (op) {
        case TFilterOperator::IsBlank: return value.IsNull();
        case TFilterOperator::NotBlank: return !value.IsNull();
        case TFilterOperator::Not: return VarNot(value);
        case TFilterOperator::Minus: return VarNegate(value);
        case TFilterOperator::Upper: return value.IsNull() ? value : Variant(AnsiUpperCase(value.AsString()));
        case TFilterOperator::Lower: return value.IsNull() ? value : Variant(AnsiLowerCase(value.AsString()));
        case TFilterOperator::Assign: return value.IsNull();
        default: return {};
      }
    }
    case TFilterNodeClass::Binary: {
      if (op >= TFilterOperator::Equal && op <= TFilterOperator::LessOrEqual) {
        // Two numbers compare without Variants, by the same rules: integers
        // exactly, anything else as doubles; null gives null.
        std::uint16_t left, right;
        TNumber a, b;
        int hasA, hasB;
        if (Member16(at, 0, left) && Member16(at, 1, right) && left > at && right > at &&
            (hasA = NumericLeaf(left, a)) >= 0 && (hasB = NumericLeaf(right, b)) >= 0) {
          if (hasA == 0 || hasB == 0) return {};
          const std::partial_ordering order =
              a.IsInteger && b.IsInteger ? a.I <=> b.I
                                         : (a.IsInteger ? static_cast<double>(a.I) : a.D) <=>
                                               (b.IsInteger ? static_cast<double>(b.I) : b.D);
          switch (op) {
            case TFilterOperator::Equal: return order == 0;
            case TFilterOperator::NotEqual: return order != 0;
            case TFilterOperator::Greater: return order > 0;
            case TFilterOperator::Less: return order < 0;
            case TFilterOperator::GreaterOrEqual: return order >= 0;
            default: return order <= 0;
          }
        }
      }
      if (op == TFilterOperator::Like) {
        std::uint16_t left, right;
        if (!Member16(at, 0, left) || !Member16(at, 1, right) || left <= at || right <= at) return {};
        return Match(left, right, false);
      }
      const Variant left = operand(0);
      const Variant right = operand(1);
      switch (op) {
        case TFilterOperator::IsBlank: return left.IsNull();
        case TFilterOperator::NotBlank: return !left.IsNull();
        case TFilterOperator::Equal: return VarCompare(VarRelation::Equal, left, right);
        case TFilterOperator::NotEqual: return VarCompare(VarRelation::NotEqual, left, right);
        case TFilterOperator::Greater: return VarCompare(VarRelation::Greater, left, right);
        case TFilterOperator::Less: return VarCompare(VarRelation::Less, left, right);
        case TFilterOperator::GreaterOrEqual: return VarCompare(VarRelation::GreaterOrEqual, left, right);
        case TFilterOperator::LessOrEqual: return VarCompare(VarRelation::LessOrEqual, left, right);
        case TFilterOperator::Not: return VarNot(left);
        case TFilterOperator::And:
          if (left.Type() == VariantType::Boolean && right.Type() == VariantType::Boolean)
            return left.AsBoolean() && right.AsBoolean();
          return VarAnd(left, right);
        case TFilterOperator::Or:
          if (left.Type() == VariantType::Boolean && right.Type() == VariantType::Boolean)
            return left.AsBoolean() || right.AsBoolean();
          return VarOr(left, right);
        case TFilterOperator::Minus: return VarNegate(left);
        case TFilterOperator::Add: return VarAdd(left, right);
        case TFilterOperator::Subtract: return VarSubtract(left, right);
        case TFilterOperator::Multiply: return VarMultiply(left, right);
        case TFilterOperator::Divide: return VarDivide(left, right);
        case TFilterOperator::Modulo:
        case TFilterOperator::Remainder: return VarModulo(left, right);
        case TFilterOperator::Like: return {};  // taken before the operands (below)
        case TFilterOperator::In: return VarIn(left, right);
        case TFilterOperator::Upper: return left.IsNull() ? left : Variant(AnsiUpperCase(left.AsString()));
        case TFilterOperator::Lower: return left.IsNull() ? left : Variant(AnsiLowerCase(left.AsString()));
        case TFilterOperator::Assign: return left.IsNull();
        default: return {};
      }
    }
    case TFilterNodeClass::Comparison: {
      std::uint16_t caseInsensitive, partial, left, right;
      if (!Member16(at, 0, caseInsensitive) || !Member16(at, 1, partial) || !Member16(at, 2, left) ||
          !Member16(at, 3, right) || left <= at || right <= at)
        return {};
      if (op == TFilterOperator::Like) return Match(left, right, caseInsensitive == 0);
      const Variant equal = CompareTexts(left, right, caseInsensitive != 0, partial);
      if (op == TFilterOperator::Equal) return equal;
      if (op == TFilterOperator::NotEqual) return VarNot(equal);
      return {};
    }
    case TFilterNodeClass::ListElement: {
      std::vector<Variant> elements;
      std::size_t element = at;
      for (;;) {
        std::uint16_t value, next;
        if (!Member16(element, 0, value) || !Member16(element, 1, next)) return {};
        elements.push_back(value > element ? Node(value) : Variant());
        if (next == 0) break;
        if (next <= element) return {};
        element = next;
      }
      return Variant(std::move(elements));
    }
  }
  return {};
}

// Two text buffers of the current nesting level for the time of one text
// comparison.
class TmySQLFilter::TextPair {
 public:
  explicit TextPair(TmySQLFilter& filter) : filter_(filter) {
    const std::size_t base = 2 * filter_.textDepth_++;
    if (filter_.texts_.size() < base + 2) filter_.texts_.resize(base + 2);
    a = &filter_.texts_[base];
    b = &filter_.texts_[base + 1];
  }
  ~TextPair() { --filter_.textDepth_; }
  TextPair(const TextPair&) = delete;
  TextPair& operator=(const TextPair&) = delete;
  std::string* a;
  std::string* b;

 private:
  TmySQLFilter& filter_;
};

bool TmySQLFilter::Text(std::size_t at, std::string& buffer, std::string_view& text) {
  const std::size_t start = nodeStart_ + at;
  std::string_view raw;
  bool isRaw = false;
  if (start + kNodeHeader <= expression_.size()) {
    const auto nodeClass = static_cast<TFilterNodeClass>(Get32(expression_.data() + start));
    std::uint16_t first, second, third;
    // A string field or constant is read where it stands.
    if (nodeClass == TFilterNodeClass::Field && Member16(at, 0, first)) {
      TmySQLField& field = fields_.FieldByNumber(first);
      if (field.FieldType() == lftString) {
        field.Bind(record_);
        if (!GetFieldText(field, raw)) return false;
        isRaw = true;
      }
    } else if (nodeClass == TFilterNodeClass::Constant && Member16(at, 0, first) && Member16(at, 1, second) &&
               Member16(at, 2, third) && first == lftString) {
      const std::size_t literal = literalStart_ + third;
      if (literal + second > expression_.size()) return false;
      const char* chars = reinterpret_cast<const char*>(expression_.data() + literal);
      raw = std::string_view(chars, second > 0 ? strnlen(chars, second) : 0);
      isRaw = true;
    }
  }
  if (isRaw) {
    if (!NeedsEscape(raw)) {
      text = raw;
      return true;
    }
    buffer.clear();
    AppendEscaped(buffer, raw);
    text = buffer;
    return true;
  }
  const Variant value = Node(at);
  if (value.IsNull()) return false;
  buffer = value.AsString();
  text = buffer;
  return true;
}

Variant TmySQLFilter::Match(std::size_t leftAt, std::size_t rightAt, bool caseSensitive) {
  TextPair texts(*this);
  std::string_view left, right;
  if (!Text(leftAt, *texts.a, left) || !Text(rightAt, *texts.b, right)) return {};
  return MatchPattern(left, right, caseSensitive, '%', '?');
}

// Null and the empty text compare as the empty text. The OEM code page of
// other systems is the ANSI one here: nothing to convert.
Variant TmySQLFilter::CompareTexts(std::size_t leftAt, std::size_t rightAt, bool caseInsensitive,
                                   std::size_t partial) {
  TextPair texts(*this);
  std::string_view a, b;
  if (!Text(leftAt, *texts.a, a)) a = {};
  if (!Text(rightAt, *texts.b, b)) b = {};
  if (caseInsensitive) {
    // Upper-cased copies in the pair's own buffers.
    if (a.data() != texts.a->data()) texts.a->assign(a);
    if (b.data() != texts.b->data()) texts.b->assign(b);
    texts.a->resize(a.size());
    texts.b->resize(b.size());
    for (char& c : *texts.a) c = AnsiUpper(c);
    for (char& c : *texts.b) c = AnsiUpper(c);
    a = *texts.a;
    b = *texts.b;
  }
  if (partial > 0) {
    a = a.substr(0, partial);
    b = b.substr(0, partial);
  }
  return a == b;
}

int TmySQLFilter::NumericLeaf(std::size_t at, TNumber& out) {
  const std::size_t start = nodeStart_ + at;
  if (start + kNodeHeader > expression_.size()) return -1;
  const auto nodeClass = static_cast<TFilterNodeClass>(Get32(expression_.data() + start));
  std::uint8_t value[8];
  const std::uint8_t* p = value;
  std::uint16_t type;
  if (nodeClass == TFilterNodeClass::Field) {
    std::uint16_t number;
    if (!Member16(at, 0, number)) return -1;
    TmySQLField& field = fields_.FieldByNumber(number);
    type = field.FieldType();
    switch (type) {
      case lftBoolean: case lftInt16: case lftUInt16: case lftInt32: case lftUInt32: case lftInt64: case lftFloat:
        break;
      default:
        return -1;
    }
    field.Bind(record_);
    if (!GetField(field, value)) return 0;
  } else if (nodeClass == TFilterNodeClass::Constant) {
    std::uint16_t size, offset;
    if (!Member16(at, 0, type) || !Member16(at, 1, size) || !Member16(at, 2, offset)) return -1;
    const std::size_t literal = literalStart_ + offset;
    std::size_t need;
    switch (type) {
      case lftUnknown: return 0;
      case lftBoolean: case lftInt16: case lftUInt16: need = 2; break;
      case lftInt32: case lftUInt32: need = 4; break;
      case lftInt64: case lftFloat: need = 8; break;
      default: return -1;
    }
    if (size < need || literal + need > expression_.size()) return -1;
    p = expression_.data() + literal;
  } else {
    return -1;
  }
  out = TNumber{};
  switch (type) {
    case lftBoolean: out.I = Load<std::int16_t>(p) != 0 ? 1 : 0; break;
    case lftInt16: out.I = Load<std::int16_t>(p); break;
    case lftUInt16: out.I = Load<std::uint16_t>(p); break;
    case lftInt32: case lftUInt32: out.I = Load<std::int32_t>(p); break;
    case lftInt64: out.I = Load<std::int64_t>(p); break;
    default:
      out.IsInteger = false;
      out.D = Load<double>(p);
      break;
  }
  return 1;
}

Variant TmySQLFilter::FieldValue(std::uint16_t number) {
  TmySQLField& field = fields_.FieldByNumber(number);
  field.Bind(record_);
  scratch_.resize(std::max<std::size_t>(FrameworkValueSize(field), 8));
  std::uint8_t* value = scratch_.data();
  if (!GetField(field, value)) return {};
  switch (field.FieldType()) {
    case lftString: return EscapeString(reinterpret_cast<const char*>(value));
    case lftDate: return PureDate(Load<std::int32_t>(value));
    case lftTime: return PureTime(Load<std::int32_t>(value));
    case lftDateTime: return DateTimeOfMSecs(Load<double>(value));
    case lftBoolean: return Load<std::int16_t>(value) != 0;
    case lftInt16: return static_cast<int>(Load<std::int16_t>(value));
    case lftUInt16: return static_cast<int>(Load<std::uint16_t>(value));
    case lftInt32:
    case lftUInt32: return static_cast<int>(Load<std::int32_t>(value));
    case lftInt64: return Load<std::int64_t>(value);
    case lftFloat: return Load<double>(value);
    default: return {};
  }
}

Variant TmySQLFilter::ConstantValue(std::uint16_t type, std::uint16_t size, std::uint16_t offset) const {
  const std::size_t at = literalStart_ + offset;
  if (type == lftUnknown || at + size > expression_.size()) return {};
  const std::uint8_t* p = expression_.data() + at;
  auto fits = [&](std::size_t n) { return size >= n; };
  switch (type) {
    case lftString: {
      const std::size_t length = size > 0 ? strnlen(reinterpret_cast<const char*>(p), size) : 0;
      return EscapeString(std::string_view(reinterpret_cast<const char*>(p), length));
    }
    case lftBoolean: return fits(2) ? Variant(Load<std::int16_t>(p) != 0) : Variant();
    case lftInt16: return fits(2) ? Variant(static_cast<int>(Load<std::int16_t>(p))) : Variant();
    case lftUInt16: return fits(2) ? Variant(static_cast<int>(Load<std::uint16_t>(p))) : Variant();
    case lftInt32:
    case lftUInt32: return fits(4) ? Variant(static_cast<int>(Load<std::int32_t>(p))) : Variant();
    case lftInt64: return fits(8) ? Variant(Load<std::int64_t>(p)) : Variant();
    case lftFloat: return fits(8) ? Variant(Load<double>(p)) : Variant();
    case lftDate: return fits(4) ? PureDate(Load<std::int32_t>(p)) : Variant();
    case lftTime: return fits(4) ? PureTime(Load<std::int32_t>(p)) : Variant();
    case lftDateTime: return fits(8) ? DateTimeOfMSecs(Load<double>(p)) : Variant();
    default: return {};
  }
}

}  // namespace corvanta
