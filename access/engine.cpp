/*
 * Carries each engine call to a native connection or cursor and turns what they raise into a
 * 16-bit result. Every operation runs inside Protect, which catches EmySQLException, remembers the
 * native number and text on the engine, and returns the code. Many operations also record the
 * handle they were given as the current connection, statement or cursor before checking it.
 * Statements and table cursors are both native data sets; a statement goes through AllocStatement,
 * PrepareStatement, BindParams and ExecuteStatement in that order. CloseCursor only closes a
 * statement, leaving its release to FreeStatement. Text translation needs no engine and is
 * serialised per direction by two process-wide mutexes.
 */
#include "access/engine.h"

#include <cstring>
#include <mutex>

#include "access/native_exception.h"
#include "access/server_info.h"
#include "framework/format.h"
#include "protocol/charsets.h"

namespace corvanta {

namespace {

// One lock per direction, so a translation to the workstation never waits on one to the server.
std::mutex toWorkstationLock;
std::mutex toServerLock;

}  // namespace

// 1001 and every code not listed fall to the default, so a native failure's text has to come from
// the remembered server message instead.
const char* EngineCodeText(std::uint16_t code) {
  switch (code) {
    case 8705: return "At beginning of table.";
    case 8706: return "At end of table.";
    case 8709: return "No current record.";
    case 8710: return "Could not find record.";
    case 8711: return "End of BLOB.";
    case 9986: return "Invalid parameter.";
    case 9990: return "Invalid handle to the function.";
    case 9997: return "Index does not exist.";
    case 9998: return "Invalid offset into the BLOB.";
    case 10003: return "Invalid record structure.";
    case 10024: return "Table does not exist.";
    case 10050: return "Filter handle is invalid.";
    case 10498: return "Insufficient table rights for operation. Password required.";
    case 10753: return "Field is not a BLOB.";
    case 10763: return "Table is read only.";
    case 10764: return "No associated index.";
    case 11886: return "Query string is empty.";
    case 12289: return "Capability not supported.";
    case 13062: return "Update aborted.";
    default: return "Unknown error";
  }
}

// currentConnection_ starts as the engine itself, so CurrentConnection is not null before the
// first operation records a handle.
TmySQLEngine::TmySQLEngine(bool multiThreaded, TContainer* owner)
    : TBaseObject(0, owner), currentConnection_(this), multiThreaded_(multiThreaded) {}

// Only EmySQLException is caught. A code the exception carries is returned as is and leaves the
// remembered native number unchanged. Otherwise 1001 is returned and the native number is stored.
// The message replaces the remembered text in both cases, and a successful operation leaves both
// alone.
template <typename Operation>
std::uint16_t TmySQLEngine::Protect(Operation operation) {
  try {
    operation();
    return kEngineSuccess;
  } catch (const EmySQLException& e) {
    std::uint16_t code = kEngineNativeError;
    if (e.HasEngineCode())
      code = e.EngineCode();
    else
      nativeErrorNumber_ = e.NativeErrorNumber();
    nativeErrorMessage_ = e.Message();
    return code;
  }
}

// The handle is recorded before it is checked, so after a 9990 failure CurrentConnection is null
// rather than the previous connection.
void TmySQLEngine::Record(TNativeConnect* connection) {
  currentConnection_ = connection;
  if (connection == nullptr) throw EmySQLException(kEngineInvalidHandle);
}

// The new connection stays owned by unique_ptr until Connect succeeds. A failed load or connect
// therefore deletes it and leaves connection and the current connection untouched. Thread safety
// is set before the parameters are loaded and the connection is made.
std::uint16_t TmySQLEngine::OpenConnection(TConnectOptions options, const TStringList& params,
                                           TNativeConnect*& connection) {
  return Protect([&] {
    auto created = std::make_unique<TNativeConnect>(options);
    created->SetThreadSafe(multiThreaded_);
    created->LoadParams(params);
    created->Connect();
    connection = created.release();
    currentConnection_ = connection;
  });
}

// Deleting through the reference empties the caller's handle. The current connection is cleared
// because it pointed at the deleted object.
std::uint16_t TmySQLEngine::CloseConnection(TNativeConnect*& connection) {
  return Protect([&] {
    Record(connection);
    delete connection;
    connection = nullptr;
    currentConnection_ = nullptr;
  });
}

std::uint16_t TmySQLEngine::BeginTransaction(TNativeConnect* connection, int isolation,
                                             TNativeConnect*& transaction) {
  return Protect([&] {
    Record(connection);
    connection->BeginTransaction(isolation, transaction);
  });
}

// The transaction handle is not used: the connection ends its own transaction, with kind passed
// through.
std::uint16_t TmySQLEngine::EndTransaction(TNativeConnect* connection, TNativeConnect*, int kind) {
  return Protect([&] {
    Record(connection);
    connection->EndTransaction(kind);
  });
}

std::uint16_t TmySQLEngine::GetTransactionInfo(TNativeConnect* connection, TNativeConnect*, std::uint8_t info[10]) {
  return Protect([&] {
    Record(connection);
    connection->GetTransactionInfo(info);
  });
}

// The language argument is ignored; rows gets the count that the connection's ExecuteDirect
// answers.
std::uint16_t TmySQLEngine::ExecuteDirect(TNativeConnect* connection, int, const std::string& sql,
                                          std::int32_t& rows) {
  return Protect([&] {
    Record(connection);
    rows = connection->ExecuteDirect(sql);
  });
}

std::uint16_t TmySQLEngine::GetServerCharset(TNativeConnect* connection, std::uint8_t& charset) {
  return Protect([&] {
    Record(connection);
    charset = connection->GetServerCharset();
  });
}

// --- statements ---

void TmySQLEngine::RecordStatement(TNativeDataSet* statement) {
  // As with connections, the handle is stored first, so an empty handle leaves CurrentStatement,
  // and below CurrentCursor, null after the 9990.
  currentStatement_ = statement;
  if (statement == nullptr) throw EmySQLException(kEngineInvalidHandle);
}

void TmySQLEngine::RecordCursor(TNativeDataSet* cursor) {
  currentCursor_ = cursor;
  if (cursor == nullptr) throw EmySQLException(kEngineInvalidHandle);
}

// The statement is the connection's query cursor, marked as a statement; CloseCursor checks that
// mark to decide whether to delete it.
std::uint16_t TmySQLEngine::AllocStatement(TNativeConnect* connection, int, TNativeDataSet*& statement) {
  return Protect([&] {
    Record(connection);
    statement = connection->CreateQueryCursor();
    statement->MarkStatement();
  });
}

// The handle is checked without being recorded, so preparing leaves CurrentStatement as it was.
std::uint16_t TmySQLEngine::PrepareStatement(TNativeDataSet* statement, const std::string& sql) {
  return Protect([&] {
    if (statement == nullptr) throw EmySQLException(kEngineInvalidHandle);
    statement->SetStatement(sql);
  });
}

std::uint16_t TmySQLEngine::BindParams(TNativeDataSet* statement, const TParams& params) {
  return Protect([&] {
    RecordStatement(statement);
    statement->SubstituteParams(params);
  });
}

std::uint16_t TmySQLEngine::ExecuteStatement(TNativeDataSet* statement, TNativeDataSet** cursor) {
  return Protect([&] {
    RecordStatement(statement);
    if (cursor == nullptr) {
      statement->ExecDirect();
      return;
    }
    *cursor = nullptr;
    // *cursor was emptied just before, so a failing Open or an answer without a result leaves it
    // null. When a result comes back, the statement handle itself is handed out, not a new cursor.
    statement->Open();
    if (statement->HasResult()) *cursor = statement;
  });
}

// No handle check: deleting an empty handle does nothing, so a second free through the same
// emptied reference has no effect. The current statement is cleared whether or not it was this
// one.
std::uint16_t TmySQLEngine::FreeStatement(TNativeDataSet*& statement) {
  return Protect([&] {
    delete statement;
    statement = nullptr;
    currentStatement_ = nullptr;
  });
}

std::uint16_t TmySQLEngine::OpenTable(TNativeConnect* connection, const std::string& tableName,
                                      const std::string& indexName, TNativeDataSet*& cursor) {
  return Protect([&] {
    Record(connection);
    // The table cursor is opened while unique_ptr still owns it, so a failing Open deletes it and
    // the caller's cursor keeps its previous value. The cursor is not recorded.
    auto table = std::make_unique<TNativeDataSet>(connection, -1, 0, indexName, tableName, nullptr);
    table->Open();
    cursor = table.release();
  });
}

// --- properties ---

std::uint16_t TmySQLEngine::GetProperty(TNativeDataSet* handle, std::uint32_t number, void* value,
                                        std::uint32_t size, std::uint32_t& length) {
  // The empty-handle check comes before Protect, so 9986 is returned without touching the
  // remembered native error.
  if (handle == nullptr) return kEngineInvalidParameter;
  return Protect([&] { handle->GetProperty(number, value, size, length); });
}

std::uint16_t TmySQLEngine::SetProperty(TNativeDataSet* handle, std::uint32_t number, std::int64_t value) {
  if (handle == nullptr) return kEngineInvalidParameter;
  return Protect([&] { handle->SetProperty(number, value); });
}

std::int32_t TmySQLEngine::GetIntProperty(TNativeDataSet* handle, std::uint32_t number) {
  std::int32_t value = 0;
  std::uint32_t length = 0;
  // Every failure reads as 0, so a property whose value is 0 cannot be told from one that could
  // not be read.
  if (GetProperty(handle, number, &value, sizeof value, length) != kEngineSuccess) return 0;
  return value;
}

bool TmySQLEngine::SetPropertyChecked(TNativeDataSet* handle, std::uint32_t number, std::int64_t value) {
  // A negative value is flipped before it is written; for example -5 is set as 5.
  return SetProperty(handle, number, value < 0 ? -value : value) == kEngineSuccess;
}

// --- cursors ---

template <typename Operation>
std::uint16_t TmySQLEngine::OnCursor(TNativeDataSet* cursor, Operation operation) {
  // The handle is checked but not recorded, so CurrentCursor stays as it was for every forward
  // built on this.
  return Protect([&] {
    if (cursor == nullptr) throw EmySQLException(kEngineInvalidHandle);
    operation(*cursor);
  });
}

std::uint16_t TmySQLEngine::GetRecord(TNativeDataSet* cursor, bool lock, std::uint8_t* record,
                                      TRecordProperties* properties) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.GetRecord(lock, record, properties); });
}

std::uint16_t TmySQLEngine::GetNextRecord(TNativeDataSet* cursor, bool lock, std::uint8_t* record,
                                          TRecordProperties* properties) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.GetNextRecord(lock, record, properties); });
}

std::uint16_t TmySQLEngine::GetPriorRecord(TNativeDataSet* cursor, bool lock, std::uint8_t* record,
                                           TRecordProperties* properties) {
  const std::uint16_t code =
      OnCursor(cursor, [&](TNativeDataSet& c) { c.GetPriorRecord(lock, record, properties); });
  // Moving backwards past the first row raises 8706, as a forward read at the end does. Only that
  // code is rewritten: 8706 becomes 8705, while for example 8709 passes through.
  return code == kEngineEof ? kEngineBof : code;
}

std::uint16_t TmySQLEngine::GetBookmark(TNativeDataSet* cursor, std::uint8_t* bookmark) {
  return Protect([&] {
    // Unlike the OnCursor forwards, this records the cursor, so CurrentCursor follows the last
    // bookmark taken.
    RecordCursor(cursor);
    cursor->GetBookmark(bookmark);
  });
}

std::uint16_t TmySQLEngine::SetToBookmark(TNativeDataSet* cursor, const std::uint8_t* bookmark) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.SetToBookmark(bookmark); });
}

std::uint16_t TmySQLEngine::CompareBookmarks(TNativeDataSet* cursor, const std::uint8_t* a, const std::uint8_t* b,
                                             int& order) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { order = c.CompareBookmarks(a, b); });
}

std::uint16_t TmySQLEngine::GetRecordCount(TNativeDataSet* cursor, std::uint32_t& count) {
  // The cursor's count is narrowed to 32 bits unsigned.
  return OnCursor(cursor, [&](TNativeDataSet& c) { count = static_cast<std::uint32_t>(c.GetRecordCount()); });
}

std::uint16_t TmySQLEngine::SetToRecordNumber(TNativeDataSet* cursor, std::int64_t n) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.SetToRecordNumber(n); });
}

std::uint16_t TmySQLEngine::SetToKey(TNativeDataSet* cursor, bool fromRecordBuffer, const std::uint8_t* key) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.SetToKey(fromRecordBuffer, key); });
}

std::uint16_t TmySQLEngine::ReadRecords(TNativeDataSet* cursor, std::uint32_t& count, std::uint8_t* block) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.ReadRecords(count, block); });
}

std::uint16_t TmySQLEngine::SetToBegin(TNativeDataSet* cursor) {
  // These two check the handle themselves and call the cursor outside Protect. They neither record
  // the cursor nor change the remembered error.
  if (cursor == nullptr) return kEngineInvalidHandle;
  cursor->SetToBegin();
  return kEngineSuccess;
}

std::uint16_t TmySQLEngine::SetToEnd(TNativeDataSet* cursor) {
  if (cursor == nullptr) return kEngineInvalidHandle;
  cursor->SetToEnd();
  return kEngineSuccess;
}

std::uint16_t TmySQLEngine::Refresh(TNativeDataSet* cursor) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.Refresh(); });
}

std::uint16_t TmySQLEngine::RefreshRecord(TNativeDataSet* cursor, std::uint8_t* record) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.RefreshRecord(record); });
}

std::uint16_t TmySQLEngine::GetField(TNativeDataSet* cursor, int fieldNumber, std::uint8_t* record, void* dest,
                                     bool& isBlank) {
  // isBlank is the inverse of the cursor's answer, which is true when the field has a value.
  return OnCursor(cursor, [&](TNativeDataSet& c) { isBlank = !c.GetField(fieldNumber, record, dest); });
}

std::uint16_t TmySQLEngine::PutField(TNativeDataSet* cursor, int fieldNumber, std::uint8_t* record,
                                     const void* value) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.PutField(fieldNumber, record, value); });
}

std::uint16_t TmySQLEngine::InitRecord(TNativeDataSet* cursor, std::uint8_t* record) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.InitRecord(record); });
}

std::uint16_t TmySQLEngine::ClearRecordLock(TNativeDataSet* cursor) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.ClearRecordLock(); });
}

std::uint16_t TmySQLEngine::InsertRecord(TNativeDataSet* cursor, std::uint8_t* record) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.InsertRecord(record); });
}

std::uint16_t TmySQLEngine::AppendRecord(TNativeDataSet* cursor, std::uint8_t* record) {
  // Appending is the same operation as inserting; where the record lands is up to the cursor.
  return InsertRecord(cursor, record);
}

std::uint16_t TmySQLEngine::ModifyRecord(TNativeDataSet* cursor, std::uint8_t* oldRecord, std::uint8_t* newRecord) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.ModifyRecord(oldRecord, newRecord); });
}

std::uint16_t TmySQLEngine::DeleteRecord(TNativeDataSet* cursor, std::uint8_t* oldRecord) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.DeleteRecord(oldRecord); });
}

std::uint16_t TmySQLEngine::OpenBlob(TNativeDataSet* cursor, int fieldNumber) {
  // Opening a BLOB only checks that the field is one; nothing is read.
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.CheckBlobField(fieldNumber); });
}

std::uint16_t TmySQLEngine::GetBlobSize(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber,
                                        std::uint32_t& size) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { size = c.GetBlobSize(fieldNumber, record); });
}

std::uint16_t TmySQLEngine::GetBlob(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber,
                                    std::uint32_t position, std::uint32_t length, void* dest, std::uint32_t& read) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { read = c.GetBlob(fieldNumber, record, position, length, dest); });
}

std::uint16_t TmySQLEngine::PutBlob(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber,
                                    std::uint32_t position, std::uint32_t length, const void* data) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.PutBlob(fieldNumber, record, position, length, data); });
}

std::uint16_t TmySQLEngine::TruncateBlob(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber,
                                         std::uint32_t length) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.TruncateBlob(fieldNumber, record, length); });
}

std::uint16_t TmySQLEngine::FreeBlob(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.FreeBlob(fieldNumber, record); });
}

std::uint16_t TmySQLEngine::GetCursorProperties(TNativeDataSet* cursor, TCursorProperties& properties) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { properties = c.GetCursorProperties(); });
}

std::uint16_t TmySQLEngine::GetFieldDescriptors(TNativeDataSet* cursor, std::vector<TFieldDesc>& descs) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { descs = c.GetFieldDescriptors(); });
}

std::uint16_t TmySQLEngine::GetValidityDescriptor(TNativeDataSet* cursor, int fieldNumber, TValidityDesc& desc) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { desc = c.GetValidityDescriptor(fieldNumber); });
}

std::uint16_t TmySQLEngine::GetIndexDescriptor(TNativeDataSet* cursor, int indexNumber, TIndexDesc& desc) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { desc = c.GetIndexDescriptor(indexNumber); });
}

std::uint16_t TmySQLEngine::AddFilter(TNativeDataSet* cursor, TRecordFilterCallback callback,
                                      const std::uint8_t* expression, void* clientValue, TmySQLFilter*& filter) {
  return OnCursor(cursor,
                  [&](TNativeDataSet& c) { filter = c.AddFilter(std::move(callback), expression, clientValue); });
}

std::uint16_t TmySQLEngine::DropFilter(TNativeDataSet* cursor, TmySQLFilter* filter) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.DropFilter(filter); });
}

std::uint16_t TmySQLEngine::ActivateFilter(TNativeDataSet* cursor, TmySQLFilter* filter) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.ActivateFilter(filter); });
}

std::uint16_t TmySQLEngine::DeactivateFilter(TNativeDataSet* cursor, TmySQLFilter* filter) {
  return OnCursor(cursor, [&](TNativeDataSet& c) { c.DeactivateFilter(filter); });
}

std::uint16_t TmySQLEngine::TakePosition(TNativeDataSet* cursor, TNativeDataSet* source) {
  return Protect([&] {
    // The source is recorded and checked first; the target is checked without being recorded. The
    // position passes through an 8-byte bookmark buffer on the stack, so the source's bookmark
    // must fit in 8 bytes.
    RecordCursor(source);
    if (cursor == nullptr) throw EmySQLException(kEngineInvalidHandle);
    std::uint8_t bookmark[8];
    source->GetBookmark(bookmark);
    cursor->SetToBookmark(bookmark);
  });
}

std::uint16_t TmySQLEngine::CloseCursor(TNativeDataSet*& cursor) {
  return Protect([&] {
    RecordCursor(cursor);
    // The result is closed before anything is freed. A statement stays alive for FreeStatement,
    // but the caller's handle is emptied and the current cursor cleared in both cases.
    cursor->CloseResult();
    if (!cursor->IsStatement()) delete cursor;
    cursor = nullptr;
    currentCursor_ = nullptr;
  });
}

void TmySQLEngine::TranslateToWorkstation(const char* source, char* dest, std::size_t count) {
  // An empty count returns before the lock is taken. The two directions pass the same pair of
  // character sets to TranslateCharset in swapped order.
  if (count < 1) return;
  std::lock_guard<std::mutex> guard(toWorkstationLock);
  TranslateCharset(source, dest, count, CharsetFromAnsiCodePage(), ServerCharset());
}

void TmySQLEngine::TranslateToServer(const char* source, char* dest, std::size_t count) {
  if (count < 1) return;
  std::lock_guard<std::mutex> guard(toServerLock);
  TranslateCharset(source, dest, count, ServerCharset(), CharsetFromAnsiCodePage());
}

std::string TmySQLEngine::TranslateToWorkstation(const std::string& source) {
  // dest starts as a copy of source up to its first 0 byte, and exactly that many bytes are
  // translated.
  std::string dest(source.c_str());
  TranslateToWorkstation(source.c_str(), dest.data(), dest.size());
  return dest;
}

std::string EngineErrorMessage(const TmySQLEngine& engine, std::uint16_t code) {
  // With a remembered number above 0 and a non-empty text, for example text "failed" and number
  // 42, the answer is "failed\r\nmySQL Error Code: (42)". Otherwise code 8706 with an empty
  // remembered text gives "DBI Error Code: (8706)\r\n \r\nAt end of table.".
  if (!engine.NativeErrorMessage().empty() && engine.NativeErrorNumber() > 0)
    return engine.NativeErrorMessage() + "\r\n" + Format("mySQL Error Code: (%d)", {engine.NativeErrorNumber()});
  return Format("DBI Error Code: (%d)\r\n%s \r\n%s",
                {static_cast<int>(code), engine.NativeErrorMessage(), EngineCodeText(code)});
}

}  // namespace corvanta
