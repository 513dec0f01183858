/*
 * Filters records by a compiled expression or by a caller's callback. The constructor copies the
 * expression bytes, and Build turns their node tree into plan_, a flat vector whose entry 0 is the
 * root and whose nodes name their operands by index. Evaluate runs the plan against one record at
 * a time. TruthOf and NumberRelation settle AND, OR, LIKE and numeric comparisons straight from
 * record bytes; anything else falls back to Eval, which computes Variants through the
 * framework-format conversions. FieldData caches each field node's offsets against the fields'
 * generation, and TextPair lends text buffers by nesting depth.
 */
#include "access/filter.h"

#include <algorithm>
#include <compare>
#include <memory>
#include <cstring>
#include <string>
#include <string_view>

#include "access/field_values.h"
#include "framework/date_time.h"
#include "platform/text_case.h"
#include "types/sql_text.h"

namespace corvanta {

namespace {

// Each node starts with a 32-bit class and a 32-bit operator; its 16-bit members follow.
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

// Day numbers are shifted by kDateDelta to the date-time origin, and a time becomes a fraction of
// a day, e.g. 43,200,000 ms gives 0.5.
Variant PureDate(std::int32_t dayNumber) { return VarDateTime{static_cast<double>(dayNumber - kDateDelta)}; }
Variant PureTime(std::int32_t msecs) { return VarDateTime{static_cast<double>(msecs) / kMSecsPerDay}; }
Variant DateTimeOfMSecs(double msecs) { return VarDateTime{TimeStampToDateTime(MSecsToTimeStamp(msecs))}; }

bool IsNumberType(std::uint16_t type) {
  switch (type) {
    case lftBoolean: case lftInt16: case lftUInt16: case lftInt32: case lftUInt32: case lftInt64: case lftFloat:
      return true;
    default:
      return false;
  }
}

// A number in the framework format of its logical type.
template <typename Number>
Number ReadNumber(std::uint16_t type, const std::uint8_t* p) {
  Number n;
  switch (type) {
    case lftBoolean: n.I = Load<std::int16_t>(p) != 0 ? 1 : 0; break;
    case lftInt16: n.I = Load<std::int16_t>(p); break;
    case lftUInt16: n.I = Load<std::uint16_t>(p); break;
    case lftInt32: case lftUInt32: n.I = Load<std::int32_t>(p); break;
    case lftInt64: n.I = Load<std::int64_t>(p); break;
    default:
      n.IsInteger = false;
      n.D = Load<double>(p);
      break;
  }
  return n;
}

// The bytes ReadNumber reads, so that a constant's stored size can be checked before it is read.
std::size_t NumberSize(std::uint16_t type) {
  switch (type) {
    case lftBoolean: case lftInt16: case lftUInt16: return 2;
    case lftInt32: case lftUInt32: return 4;
    default: return 8;
  }
}

}  // namespace

// FieldByNumber with n at most Count() does not redescribe, so this lists exactly the fields
// already described.
std::vector<TFilterField> FilterFieldsOf(TmySQLFields& fields) {
  std::vector<TFilterField> list;
  for (int n = 1; n <= fields.Count(); ++n) {
    const TmySQLField& field = fields.FieldByNumber(n);
    list.push_back({field.FieldName(), field.FieldType(), field.FieldNumber()});
  }
  return list;
}

TmySQLFilter::TmySQLFilter(TmySQLFields& fields, TRecordFilterCallback callback, const std::uint8_t* expression,
                           void* clientValue)
    : fields_(fields), callback_(std::move(callback)), clientValue_(clientValue) {
  // A callback takes over filtering and the expression is ignored; an expression shorter than its
  // header leaves the plan empty, so Evaluate passes no record.
  if (callback_ || expression == nullptr) return;
  // Header: total size at +2, node area start at +6, literal area start at +8; node and literal
  // offsets are taken relative to these areas.
  const std::size_t size = Get16(expression + 2);
  if (size < kFilterHeaderSize) return;
  expression_.assign(expression, expression + size);
  nodeStart_ = Get16(expression + 6);
  literalStart_ = Get16(expression + 8);
  std::vector<bool> seen(expression_.size() + 1, false);
  Build(0, seen);
}

// The index-th 16-bit member after a node's class and operator.
bool TmySQLFilter::Member16(std::size_t node, std::size_t index, std::uint16_t& value) const {
  // False when the member lies past the copied expression, so a truncated node is never read out
  // of bounds.
  const std::size_t at = nodeStart_ + node + kNodeHeader + 2 * index;
  if (at + 2 > expression_.size()) return false;
  value = Get16(expression_.data() + at);
  return true;
}

// Decodes the node at offset `at` and, before it, nothing: operands follow
// their node, so only forward offsets are taken, and a node reached a second
// time (which no compiled expression has) counts as null. Either way the walk
// ends and its plan is no larger than the expression.
int TmySQLFilter::Build(std::size_t at, std::vector<bool>& seen) {
  // The slot is reserved before the operands are built, so the node keeps its own index and its
  // operands land after it; a node cut short, revisited or of unknown class stays a
  // default-constructed entry.
  const int index = static_cast<int>(plan_.size());
  plan_.emplace_back();
  const std::size_t start = nodeStart_ + at;
  if (start + kNodeHeader > expression_.size() || seen[start]) return index;
  seen[start] = true;
  const auto nodeClass = static_cast<TFilterNodeClass>(Get32(expression_.data() + start));
  const auto op = static_cast<TFilterOperator>(Get32(expression_.data() + start + 4));
  auto operand = [&](std::size_t member, int& target) {
    std::uint16_t offset;
    // An operand offset at or before this node is ignored, leaving that operand at -1, which Eval
    // treats as null.
    if (Member16(at, member, offset) && offset > at) target = Build(offset, seen);
  };
  int a = -1, b = -1;
  TPlanNode node;
  node.Class = nodeClass;
  node.Op = op;
  switch (nodeClass) {
    case TFilterNodeClass::Unary:
      operand(0, a);
      break;
    case TFilterNodeClass::Binary:
      operand(0, a);
      operand(1, b);
      break;
    case TFilterNodeClass::Comparison: {
      std::uint16_t caseInsensitive = 0, partial = 0;
      // Member 0 is the case-insensitive flag and member 1 the prefix length for partial matching
      // (0 for whole texts); the operands are members 2 and 3.
      if (!Member16(at, 0, caseInsensitive) || !Member16(at, 1, partial)) return index;
      node.CaseInsensitive = caseInsensitive != 0;
      node.Partial = partial;
      operand(2, a);
      operand(3, b);
      break;
    }
    case TFilterNodeClass::Field:
      if (!Member16(at, 0, node.FieldNumber)) return index;
      break;
    case TFilterNodeClass::Constant: {
      std::uint16_t type, size, offset;
      if (!Member16(at, 0, type) || !Member16(at, 1, size) || !Member16(at, 2, offset)) return index;
      DecodeConstant(node, type, size, offset);
      break;
    }
    case TFilterNodeClass::ListElement: {
      operand(0, a);
      std::uint16_t next;
      if (Member16(at, 1, next) && next != 0) {
        // A next offset of 0 ends the list; one pointing backwards drops the whole element.
        if (next <= at) return index;
        b = Build(next, seen);
      }
      break;
    }
    default:
      return index;
  }
  node.A = a;
  node.B = b;
  // Assigned by index rather than through a reference taken earlier, because the recursive Build
  // calls may have reallocated plan_.
  plan_[static_cast<std::size_t>(index)] = std::move(node);
  return index;
}

void TmySQLFilter::DecodeConstant(TPlanNode& node, std::uint16_t type, std::uint16_t size,
                                  std::uint16_t offset) const {
  // A constant whose bytes fall outside the expression stays kOther with an empty Value, which
  // Eval returns as null and which NumberOf and TextOf do not treat as a number or a text.
  node.ConstantKind = TPlanNode::kOther;
  const std::size_t at = literalStart_ + offset;
  if (type == lftUnknown) {
    node.ConstantKind = TPlanNode::kNull;
    return;
  }
  if (at + size > expression_.size()) return;
  const std::uint8_t* p = expression_.data() + at;
  if (type == lftString) {
    const char* text = reinterpret_cast<const char*>(p);
    // Text ends at its first 0 byte within size and is stored escaped, the same form TextOf and
    // FieldValue give record text, so both sides of a comparison are alike.
    node.Text = EscapeString(std::string_view(text, size > 0 ? strnlen(text, size) : 0));
    node.Value = node.Text;
    node.ConstantKind = TPlanNode::kText;
    return;
  }
  if (IsNumberType(type)) {
    if (size < NumberSize(type)) return;
    node.Number = ReadNumber<TNumber>(type, p);
    node.ConstantKind = TPlanNode::kNumber;
    if (type == lftBoolean)
      node.Value = node.Number.I != 0;
    else if (node.Number.IsInteger)
      node.Value = node.Number.I;
    else
      node.Value = node.Number.D;
    return;
  }
  // Date and time constants keep kind kOther, so the numeric shortcut does not take them and
  // comparisons with them go through Variants.
  try {
    if (type == lftDate && size >= 4) node.Value = PureDate(Load<std::int32_t>(p));
    if (type == lftTime && size >= 4) node.Value = PureTime(Load<std::int32_t>(p));
    if (type == lftDateTime && size >= 8) node.Value = DateTimeOfMSecs(Load<double>(p));
  } catch (const EConvertError&) {
    node.Value = Variant();  // a date the runtime cannot hold is no value
  }
}

Variant TmySQLFilter::Evaluate(std::uint8_t* record) {
  if (!active_) return false;
  // Stored first: FieldData and FieldValue read the record through record_ during the walk.
  record_ = record;
  if (callback_) return callback_(clientValue_, record, 0) != 0;
  if (plan_.empty()) return false;
  try {
    // -2 means the root is not an AND, OR, LIKE or numeric comparison the byte-level path can
    // settle; null (-1) and false (0) both reject the record.
    const int truth = TruthOf(0);
    if (truth != -2) return truth == 1;
    Variant result = Eval(0);
    if (result.IsNull()) return false;
    return result;
  } catch (...) {
    // Whatever went wrong, the record does not pass.
    return false;
  }
}

Variant TmySQLFilter::Eval(int i) {
  if (i < 0) return {};
  const TPlanNode& node = plan_[static_cast<std::size_t>(i)];
  const TFilterOperator op = node.Op;
  switch (node.Class) {
    case TFilterNodeClass::Field:
      return FieldValue(node.FieldNumber);
    case TFilterNodeClass::Constant:
      return node.Value;
    case TFilterNodeClass::Unary: {
      const Variant value = Eval(node.A);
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
      // These operators first try the byte-level path, and only when it answers -2 are both
      // operands evaluated as Variants; a LIKE under a Binary node is always settled there,
      // case-insensitively.
      if (op == TFilterOperator::And || op == TFilterOperator::Or ||
          (op >= TFilterOperator::Equal && op <= TFilterOperator::LessOrEqual) || op == TFilterOperator::Like) {
        const int truth = TruthOf(i);
        if (truth != -2) return truth == -1 ? Variant() : Variant(truth == 1);
      }
      const Variant left = Eval(node.A);
      const Variant right = Eval(node.B);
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
          // Two booleans combine directly; any other pair, a null among them, goes to VarAnd or
          // VarOr.
          if (left.Type() == VariantType::Boolean && right.Type() == VariantType::Boolean)
            return left == Variant(true) && right == Variant(true);
          return VarAnd(left, right);
        case TFilterOperator::Or:
          if (left.Type() == VariantType::Boolean && right.Type() == VariantType::Boolean)
            return left == Variant(true) || right == Variant(true);
          return VarOr(left, right);
        case TFilterOperator::Minus: return VarNegate(left);
        case TFilterOperator::Add: return VarAdd(left, right);
        case TFilterOperator::Subtract: return VarSubtract(left, right);
        case TFilterOperator::Multiply: return VarMultiply(left, right);
        case TFilterOperator::Divide: return VarDivide(left, right);
        case TFilterOperator::Modulo:
        case TFilterOperator::Remainder: return VarModulo(left, right);
        case TFilterOperator::In: return VarIn(left, right);
        case TFilterOperator::Upper: return left.IsNull() ? left : Variant(AnsiUpperCase(left.AsString()));
        case TFilterOperator::Lower: return left.IsNull() ? left : Variant(AnsiLowerCase(left.AsString()));
        case TFilterOperator::Assign: return left.IsNull();
        default: return {};
      }
    }
    case TFilterNodeClass::Comparison: {
      if (op == TFilterOperator::Like) {
        // Here the node's own flag decides case, unlike a LIKE under a Binary node.
        const int truth = Match(node.A, node.B, !node.CaseInsensitive);
        return truth == -1 ? Variant() : Variant(truth == 1);
      }
      const Variant equal = CompareTexts(node.A, node.B, node.CaseInsensitive, node.Partial);
      if (op == TFilterOperator::Equal) return equal;
      if (op == TFilterOperator::NotEqual) return VarNot(equal);
      // Comparison nodes define only equality and inequality; any other operator gives null.
      return {};
    }
    case TFilterNodeClass::ListElement: {
      std::vector<Variant> elements;
      // Walks the chain through each element's B, collecting each A's value; a chain reaching a
      // node of another class makes the whole list null.
      for (int element = i; element >= 0; element = plan_[static_cast<std::size_t>(element)].B) {
        const TPlanNode& item = plan_[static_cast<std::size_t>(element)];
        if (item.Class != TFilterNodeClass::ListElement) return {};
        elements.push_back(Eval(item.A));
      }
      return Variant(std::move(elements));
    }
  }
  return {};
}

const std::uint8_t* TmySQLFilter::FieldData(TPlanNode& node) {
  // Offsets are recomputed only when the fields' generation differs from the cached one, so a
  // redescription never leaves stale positions.
  if (node.Layout != fields_.Generation()) {
    const TmySQLField& field = fields_.FieldByNumber(node.FieldNumber);
    // ValueAt is the presence byte: Offset plus one byte for each earlier field; the value starts
    // one byte later.
    node.ValueAt = static_cast<std::uint32_t>(field.Desc().Offset + field.FieldNumber() - 1u);
    node.NullAt = field.Desc().NullOffset;
    node.FieldType = field.FieldType();
    node.NativeType = field.NativeType();
    // TextRoom bounds the text scan to the bytes before the terminator slot, never more than the
    // native size and never negative: a VARCHAR(20) field of length 21 gives 20.
    node.TextRoom = static_cast<std::uint32_t>(std::max<std::int64_t>(
        0, std::min<std::int64_t>(field.FieldLength() - 1, field.NativeSize())));
    node.Layout = fields_.Generation();
  }
  // Null when the field has a slot whose null flag is set, or when its presence byte is 0.
  if (node.NullAt != 0 && Load<std::int16_t>(record_ + node.NullAt) != 0) return nullptr;
  if (record_[node.ValueAt] == 0) return nullptr;
  return record_ + node.ValueAt + 1;
}

// Two numbers compare without Variants, by the same rules: integers exactly,
// anything else as doubles; null gives null. -2 when an operand is no number
// field or constant.
int TmySQLFilter::NumberRelation(const TPlanNode& node) {
  TNumber a, b;
  const int hasA = NumberOf(node.A, a);
  if (hasA < 0) return -2;
  const int hasB = NumberOf(node.B, b);
  if (hasB < 0) return -2;
  if (hasA == 0 || hasB == 0) return -1;
  // Two integers compare as 64-bit values, so 9,007,199,254,740,993 and 9,007,199,254,740,992
  // differ though their doubles do not; a mixed pair compares as doubles, e.g. 3 against 2.5 is
  // greater.
  const std::partial_ordering order =
      a.IsInteger && b.IsInteger
          ? a.I <=> b.I
          : (a.IsInteger ? static_cast<double>(a.I) : a.D) <=> (b.IsInteger ? static_cast<double>(b.I) : b.D);
  bool result;
  // A NaN operand leaves the order unordered, which makes every operator false except NotEqual; an
  // operator not listed is treated as LessOrEqual.
  switch (node.Op) {
    case TFilterOperator::Equal: result = order == 0; break;
    case TFilterOperator::NotEqual: result = order != 0; break;
    case TFilterOperator::Greater: result = order > 0; break;
    case TFilterOperator::Less: result = order < 0; break;
    case TFilterOperator::GreaterOrEqual: result = order >= 0; break;
    default: result = order <= 0; break;
  }
  return result ? 1 : 0;
}

// AND and OR of truths follow three values: false AND null is false, true OR
// null is true, otherwise null is null. Both operands are always evaluated,
// as the general rules do.
int TmySQLFilter::TruthOf(int i) {
  if (i < 0) return -1;
  const TPlanNode& node = plan_[static_cast<std::size_t>(i)];
  if (node.Class != TFilterNodeClass::Binary) return -2;
  switch (node.Op) {
    case TFilterOperator::And:
    case TFilterOperator::Or: {
      // Answers 1 true, 0 false, -1 null, -2 not decidable here; when A gives -2, B is not looked
      // at and the whole node gives -2, leaving Eval to evaluate both operands as Variants.
      const int a = TruthOf(node.A);
      const int b = a == -2 ? -2 : TruthOf(node.B);
      if (a == -2 || b == -2) return -2;
      if (node.Op == TFilterOperator::And) return a == 0 || b == 0 ? 0 : (a == -1 || b == -1 ? -1 : 1);
      return a == 1 || b == 1 ? 1 : (a == -1 || b == -1 ? -1 : 0);
    }
    case TFilterOperator::Like:
      // This LIKE always ignores case, whatever the node's flag.
      return Match(node.A, node.B, false);
    default:
      if (node.Op >= TFilterOperator::Equal && node.Op <= TFilterOperator::LessOrEqual) return NumberRelation(node);
      return -2;
  }
}

// Answers 1 with out set, 0 for null, -1 when the node is neither a number constant nor a numeric
// field; FieldData runs before the type check so the cached type is current.
int TmySQLFilter::NumberOf(int i, TNumber& out) {
  if (i < 0) return -1;
  TPlanNode& node = plan_[static_cast<std::size_t>(i)];
  if (node.Class == TFilterNodeClass::Constant) {
    if (node.ConstantKind == TPlanNode::kNumber) {
      out = node.Number;
      return 1;
    }
    return node.ConstantKind == TPlanNode::kNull ? 0 : -1;
  }
  if (node.Class != TFilterNodeClass::Field) return -1;
  const std::uint8_t* value = FieldData(node);
  if (!IsNumberType(node.FieldType)) return -1;
  if (value == nullptr) return 0;
  // The internal format of numbers is the framework's, but for a boolean,
  // whose first byte alone counts.
  if (node.NativeType == kTypeEnum) {
    out = TNumber{};
    out.I = value[0] != 0 ? 1 : 0;
    return 1;
  }
  out = ReadNumber<TNumber>(node.FieldType, value);
  return 1;
}

// Two text buffers of the current nesting level for the time of one text
// comparison.
class TmySQLFilter::TextPair {
 public:
  // Each nesting level takes its own pair at 2 * depth, so a comparison inside another's operand
  // leaves the outer buffers alone; unique_ptr keeps each string in place when texts_ grows, so
  // earlier pointers and views stay valid.
  explicit TextPair(TmySQLFilter& filter) : filter_(filter) {
    const std::size_t base = 2 * filter_.textDepth_++;
    while (filter_.texts_.size() < base + 2) filter_.texts_.push_back(std::make_unique<std::string>());
    a = filter_.texts_[base].get();
    b = filter_.texts_[base + 1].get();
  }
  // The depth drops on destruction, also when an exception leaves the comparison, so the next
  // comparison at this level reuses the pair.
  ~TextPair() { --filter_.textDepth_; }
  TextPair(const TextPair&) = delete;
  TextPair& operator=(const TextPair&) = delete;
  std::string* a;
  std::string* b;

 private:
  TmySQLFilter& filter_;
};

bool TmySQLFilter::TextOf(int i, std::string& buffer, std::string_view& text) {
  if (i < 0) return false;
  TPlanNode& node = plan_[static_cast<std::size_t>(i)];
  if (node.Class == TFilterNodeClass::Constant && node.ConstantKind == TPlanNode::kText) {
    text = node.Text;
    return true;
  }
  if (node.Class == TFilterNodeClass::Field) {
    const std::uint8_t* value = FieldData(node);
    // Text fields are read straight from the record and copied only when NeedsEscape says they
    // need escaping; other fields and nodes fall through to Eval and its string conversion.
    if (node.FieldType == lftString &&
        (node.NativeType == kTypeSet || node.NativeType == kTypeVarString || node.NativeType == kTypeString)) {
      if (value == nullptr) return false;
      const auto* chars = reinterpret_cast<const char*>(value);
      const std::string_view raw(chars, strnlen(chars, node.TextRoom));
      if (!NeedsEscape(raw)) {
        text = raw;
        return true;
      }
      buffer.clear();
      AppendEscaped(buffer, raw);
      text = buffer;
      return true;
    }
  }
  // Null from Eval, a null text constant among them, answers false just as a null text field does
  // above.
  const Variant value = Eval(i);
  if (value.IsNull()) return false;
  buffer = value.AsString();
  text = buffer;
  return true;
}

int TmySQLFilter::Match(int left, int right, bool caseSensitive) {
  TextPair texts(*this);
  std::string_view a, b;
  if (!TextOf(left, *texts.a, a) || !TextOf(right, *texts.b, b)) return -1;
  // -1 when either side is null; '%' and '?' are the wildcards handed to MatchPattern.
  return MatchPattern(a, b, caseSensitive, '%', '?') ? 1 : 0;
}

// Null and the empty text compare as the empty text. The OEM code page of
// other systems is the ANSI one here: nothing to convert.
Variant TmySQLFilter::CompareTexts(int left, int right, bool caseInsensitive, std::size_t partial) {
  TextPair texts(*this);
  std::string_view a, b;
  if (!TextOf(left, *texts.a, a)) a = {};
  if (!TextOf(right, *texts.b, b)) b = {};
  if (caseInsensitive) {
    // Upper-cased copies in the pair's own buffers (a view may already be
    // of its buffer; assign copes with that).
    texts.a->assign(a.data(), a.size());
    texts.b->assign(b.data(), b.size());
    for (char& c : *texts.a) c = AnsiUpper(c);
    for (char& c : *texts.b) c = AnsiUpper(c);
    a = *texts.a;
    b = *texts.b;
  }
  // Only the first partial characters of each side count: with partial 3, "ABCD" equals "ABCX".
  if (partial > 0) {
    a = a.substr(0, partial);
    b = b.substr(0, partial);
  }
  return a == b;
}

Variant TmySQLFilter::FieldValue(std::uint16_t number) {
  TmySQLField& field = fields_.FieldByNumber(number);
  // Rebinds the field to the filtered record, and the field stays bound to it after this call.
  field.Bind(record_);
  // Never smaller than 8 bytes, the size of the widest number or date-time value.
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
    // Only lftInt64 keeps 64 bits; the 16- and 32-bit types become int.
    case lftInt64: return Load<std::int64_t>(value);
    case lftFloat: return Load<double>(value);
    default: return {};
  }
}

}  // namespace corvanta
