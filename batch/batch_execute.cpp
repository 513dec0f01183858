#include "batch/batch_execute.h"

#include "batch/parser.h"
#include "components/database.h"
#include "components/database_error.h"
#include "protocol/charsets.h"

namespace corvanta {

namespace {

TExceptionDisplay& DefaultExceptionDisplay() {
  static TExceptionDisplay display;
  return display;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string ToWorkstationText(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  const std::uint16_t* table = CodePageTable(CharsetFromAnsiCodePage());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (table == nullptr) {
      AppendUtf8(out, c);
      continue;
    }
    char byte = '?';
    if (c < 0x80) {
      byte = static_cast<char>(c);
    } else {
      for (int b = 0x80; b <= 0xFF; ++b)
        if (table[b] == c) {
          byte = static_cast<char>(b);
          break;
        }
    }
    out += byte;
  }
  return out;
}

void TMySQLBatchExecute::SetDefaultExceptionDisplay(TExceptionDisplay display) {
  DefaultExceptionDisplay() = std::move(display);
}

TMySQLBatchExecute::TMySQLBatchExecute(TComponent* owner) : TComponent(owner) {}

void TMySQLBatchExecute::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == database_) database_ = nullptr;
}

void TMySQLBatchExecute::ExecuteSql() {
  if (database_ == nullptr) throw EDatabaseError("Property Database not set!");
  if (OnBeforeExecute) OnBeforeExecute(this);
  database_->SetConnected(true);
  affectedRows_ = Run(sql_.Text());
  if (OnAfterExecute) OnAfterExecute(this);
}

int TMySQLBatchExecute::ExecuteText(const std::u16string& text) { return Run(ToWorkstationText(text)); }

int TMySQLBatchExecute::Run(const std::string& script) {
  if (database_ == nullptr) throw EDatabaseError("Property Database not set!");
  TMySQLParser parser;
  parser.SetDelimiter(std::string(1, delimiter_));
  parser.SetText(script);
  int total = 0;
  int statementNo = 0;
  for (;;) {
    const std::string statement = parser.NextStatement();
    if (statement.empty()) break;
    ++statementNo;
    try {
      total += database_->Execute(statement);
      if (OnProcess) OnProcess(this, statement, statementNo);
    } catch (EmySQLDatabaseError& e) {
      if (!e.Message().empty()) e.SetMessage(e.Message() + ". ");
      if (OnBatchError) OnBatchError(this, e, statement, statementNo);
      switch (action_) {
        case baFail:
          throw;
        case baAbort:
          throw EAbort();
        case baIgnore:
          break;
        case baContinue: {
          const TExceptionDisplay& display = ExceptionDisplay ? ExceptionDisplay : DefaultExceptionDisplay();
          if (display) display(this, e);
          break;
        }
      }
    }
  }
  return total;
}

}  // namespace corvanta
