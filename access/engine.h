// TmySQLEngine: the gateway between the components and the native layer.
//
// Every operation takes handles (the native objects themselves) and plain
// arguments and answers a 16-bit result code: 0 for success, otherwise one
// of the codes below. EmySQLException raised below is caught here and turned
// into its code (1001 for a native failure, whose number and text the engine
// remembers for the error message); exceptions of any other class pass
// through unchanged. EngineErrorMessage builds the components' message from
// a code and the remembered failure.
//
// One engine per database component, used by one thread at a time. The two
// text translations are serialised process-wide, one lock per direction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "access/engine_codes.h"
#include "access/native_connect.h"
#include "access/native_dataset.h"
#include "types/base_object.h"
#include "types/connect_options.h"

namespace corvanta {


// The text of a result code; "Unknown error" for 1001 and unknown codes.
const char* EngineCodeText(std::uint16_t code);

class TParams;

class TmySQLEngine : public TBaseObject {
 public:
  explicit TmySQLEngine(bool multiThreaded, TContainer* owner = nullptr);

  std::uint16_t OpenConnection(TConnectOptions options, const TStringList& params, TNativeConnect*& connection);
  std::uint16_t CloseConnection(TNativeConnect*& connection);
  std::uint16_t BeginTransaction(TNativeConnect* connection, int isolation, TNativeConnect*& transaction);
  std::uint16_t EndTransaction(TNativeConnect* connection, TNativeConnect* transaction, int kind);
  std::uint16_t GetTransactionInfo(TNativeConnect* connection, TNativeConnect* transaction, std::uint8_t info[10]);
  std::uint16_t ExecuteDirect(TNativeConnect* connection, int language, const std::string& sql, std::int32_t& rows);
  std::uint16_t GetServerCharset(TNativeConnect* connection, std::uint8_t& charset);

  // --- statements ---
  // A statement is a query cursor; the caller owns it until FreeStatement.
  // An empty handle fails with 9990 (recorded as the current connection or
  // statement first).
  std::uint16_t AllocStatement(TNativeConnect* connection, int language, TNativeDataSet*& statement);
  std::uint16_t PrepareStatement(TNativeDataSet* statement, const std::string& sql);
  std::uint16_t BindParams(TNativeDataSet* statement, const TParams& params);
  // Without cursor: runs the statement directly. With one: opens it, and
  // *cursor is the statement when a result came back, else null.
  std::uint16_t ExecuteStatement(TNativeDataSet* statement, TNativeDataSet** cursor);
  std::uint16_t FreeStatement(TNativeDataSet*& statement);
  // A cursor over a table, in the order of the named index (the primary key
  // when none is named); the caller closes it with CloseCursor.
  std::uint16_t OpenTable(TNativeConnect* connection, const std::string& tableName, const std::string& indexName,
                          TNativeDataSet*& cursor);

  // --- properties (an empty handle answers 9986) ---
  std::uint16_t GetProperty(TNativeDataSet* handle, std::uint32_t number, void* value, std::uint32_t size,
                            std::uint32_t& length);
  std::uint16_t SetProperty(TNativeDataSet* handle, std::uint32_t number, std::int64_t value);
  // The property's 4-byte value; 0 when it cannot be read.
  std::int32_t GetIntProperty(TNativeDataSet* handle, std::uint32_t number);
  // Writes the absolute value; true on success.
  bool SetPropertyChecked(TNativeDataSet* handle, std::uint32_t number, std::int64_t value);

  // --- cursors: each forwards to the cursor's operation of the same name;
  // an empty cursor handle fails with 9990. ---
  std::uint16_t GetRecord(TNativeDataSet* cursor, bool lock, std::uint8_t* record, TRecordProperties* properties);
  std::uint16_t GetNextRecord(TNativeDataSet* cursor, bool lock, std::uint8_t* record,
                              TRecordProperties* properties);
  // The end of the table met going backwards is reported as its beginning (8705).
  std::uint16_t GetPriorRecord(TNativeDataSet* cursor, bool lock, std::uint8_t* record,
                               TRecordProperties* properties);
  std::uint16_t GetBookmark(TNativeDataSet* cursor, std::uint8_t* bookmark);  // records the cursor
  std::uint16_t SetToBookmark(TNativeDataSet* cursor, const std::uint8_t* bookmark);
  std::uint16_t CompareBookmarks(TNativeDataSet* cursor, const std::uint8_t* a, const std::uint8_t* b, int& order);
  std::uint16_t GetRecordCount(TNativeDataSet* cursor, std::uint32_t& count);
  std::uint16_t SetToRecordNumber(TNativeDataSet* cursor, std::int64_t n);
  std::uint16_t SetToKey(TNativeDataSet* cursor, bool fromRecordBuffer, const std::uint8_t* key);
  std::uint16_t ReadRecords(TNativeDataSet* cursor, std::uint32_t& count, std::uint8_t* block);
  std::uint16_t SetToBegin(TNativeDataSet* cursor);
  std::uint16_t SetToEnd(TNativeDataSet* cursor);
  std::uint16_t Refresh(TNativeDataSet* cursor);
  std::uint16_t RefreshRecord(TNativeDataSet* cursor, std::uint8_t* record);
  std::uint16_t GetField(TNativeDataSet* cursor, int fieldNumber, std::uint8_t* record, void* dest, bool& isBlank);
  std::uint16_t PutField(TNativeDataSet* cursor, int fieldNumber, std::uint8_t* record, const void* value);
  std::uint16_t InitRecord(TNativeDataSet* cursor, std::uint8_t* record);
  std::uint16_t ClearRecordLock(TNativeDataSet* cursor);
  std::uint16_t InsertRecord(TNativeDataSet* cursor, std::uint8_t* record);
  std::uint16_t AppendRecord(TNativeDataSet* cursor, std::uint8_t* record);
  std::uint16_t ModifyRecord(TNativeDataSet* cursor, std::uint8_t* oldRecord, std::uint8_t* newRecord);
  std::uint16_t DeleteRecord(TNativeDataSet* cursor, std::uint8_t* oldRecord);
  std::uint16_t OpenBlob(TNativeDataSet* cursor, int fieldNumber);
  std::uint16_t GetBlobSize(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber, std::uint32_t& size);
  std::uint16_t GetBlob(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber, std::uint32_t position,
                        std::uint32_t length, void* dest, std::uint32_t& read);
  std::uint16_t PutBlob(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber, std::uint32_t position,
                        std::uint32_t length, const void* data);
  std::uint16_t TruncateBlob(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber, std::uint32_t length);
  std::uint16_t FreeBlob(TNativeDataSet* cursor, std::uint8_t* record, int fieldNumber);
  std::uint16_t GetCursorProperties(TNativeDataSet* cursor, TCursorProperties& properties);
  std::uint16_t GetFieldDescriptors(TNativeDataSet* cursor, std::vector<TFieldDesc>& descs);
  std::uint16_t GetValidityDescriptor(TNativeDataSet* cursor, int fieldNumber, TValidityDesc& desc);
  std::uint16_t GetIndexDescriptor(TNativeDataSet* cursor, int indexNumber, TIndexDesc& desc);
  std::uint16_t AddFilter(TNativeDataSet* cursor, TRecordFilterCallback callback, const std::uint8_t* expression,
                          void* clientValue, TmySQLFilter*& filter);
  std::uint16_t DropFilter(TNativeDataSet* cursor, TmySQLFilter* filter);
  std::uint16_t ActivateFilter(TNativeDataSet* cursor, TmySQLFilter* filter);
  std::uint16_t DeactivateFilter(TNativeDataSet* cursor, TmySQLFilter* filter);
  // Moves cursor to the row source is on (source is recorded).
  std::uint16_t TakePosition(TNativeDataSet* cursor, TNativeDataSet* source);
  // Closes the cursor's result and releases it, unless it is a statement
  // (FreeStatement releases those); cursor is emptied either way.
  std::uint16_t CloseCursor(TNativeDataSet*& cursor);

  // Server text to workstation text, and back, in place on dest (count bytes
  // copied from source first); nothing when count < 1.
  static void TranslateToWorkstation(const char* source, char* dest, std::size_t count);
  static void TranslateToServer(const char* source, char* dest, std::size_t count);
  static std::string TranslateToWorkstation(const std::string& source);

  std::int32_t NativeErrorNumber() const { return nativeErrorNumber_; }
  const std::string& NativeErrorMessage() const { return nativeErrorMessage_; }
  bool MultiThreaded() const { return multiThreaded_; }
  TObject* CurrentConnection() const { return currentConnection_; }
  TNativeDataSet* CurrentStatement() const { return currentStatement_; }
  TNativeDataSet* CurrentCursor() const { return currentCursor_; }

 private:
  // Runs an operation, translating EmySQLException into its result code.
  template <typename Operation>
  std::uint16_t Protect(Operation operation);
  void Record(TNativeConnect* connection);
  void RecordStatement(TNativeDataSet* statement);
  void RecordCursor(TNativeDataSet* cursor);
  // Protect around an operation of a cursor that must not be empty.
  template <typename Operation>
  std::uint16_t OnCursor(TNativeDataSet* cursor, Operation operation);

  TObject* currentConnection_;
  TNativeDataSet* currentStatement_ = nullptr;
  TNativeDataSet* currentCursor_ = nullptr;
  std::int32_t nativeErrorNumber_ = 0;
  std::string nativeErrorMessage_;
  bool multiThreaded_;
};

// The message of the components' error for a code: the server's text, CR LF
// and "mySQL Error Code: (<n>)" when the engine remembers a native failure
// with a number; otherwise "DBI Error Code: (<code>)\r\n<native text> \r\n<code text>".
std::string EngineErrorMessage(const TmySQLEngine& engine, std::uint16_t code);

}  // namespace corvanta
