// The record cursor against a live server: walking a stored result by hand
// and through the cursor, posting edits, and running statements through the
// database component with and without cached parameterised statements.
//
// Needs a MariaDB server on 127.0.0.1 (port from CORVANTA_TEST_PORT, else
// 28647, user root without password). The first benchmark that runs creates
// the database corvanta_bench_cursor with the tables items (100,000 rows)
// and items1k (its first 1,000 rows); the database is dropped at exit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/native_connect.h"
#include "access/native_dataset.h"
#include "access/native_exception.h"
#include "components/database.h"
#include "framework/logical_field_types.h"
#include "framework/params.h"
#include "framework/string_list.h"
#include "protocol/client.h"
#include "protocol/result.h"

namespace corvanta {
namespace {

const std::string kDb = "corvanta_bench_cursor";
constexpr std::uint64_t kRows = 100000;
constexpr std::uint64_t kSmallRows = 1000;
constexpr std::uint16_t kEngineEof = 8706;
constexpr int kSmallintField = 4;  // n2, SMALLINT

int ServerPort() {
  const char* text = std::getenv("CORVANTA_TEST_PORT");
  return text != nullptr && *text != '\0' ? std::atoi(text) : 28647;
}

void Run(TMysqlClient& client, const std::string& sql) {
  bool ok = false;
  client.Query(sql, true, ok);
  if (!ok) throw std::runtime_error(sql + ": " + client.ErrorMessage());
}

std::unique_ptr<TMysqlClient> Connected(const std::string& database) {
  auto client = std::make_unique<TMysqlClient>();
  if (!client->Connect("127.0.0.1", "root", "", database, ServerPort(), "", 0, false))
    throw std::runtime_error("connect: " + client->ErrorMessage());
  return client;
}

void DropDatabase() {
  try {
    Run(*Connected(""), "DROP DATABASE IF EXISTS " + kDb);
  } catch (const std::exception&) {
  }
}

// Creates the tables once per process.
void EnsureTables() {
  static const bool done = [] {
    std::unique_ptr<TMysqlClient> admin = Connected("");
    Run(*admin, "DROP DATABASE IF EXISTS " + kDb);
    Run(*admin, "CREATE DATABASE " + kDb + " DEFAULT CHARSET latin1");
    Run(*admin, "USE " + kDb);
    Run(*admin,
        "CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40), price DECIMAL(10,2), n2 SMALLINT, "
        "added DATE, changed DATETIME, active ENUM('y','n'), weight DOUBLE, big BIGINT, code CHAR(8)) "
        "ENGINE=InnoDB");
    Run(*admin,
        "INSERT INTO items SELECT seq, CONCAT('item ', seq, ' ', REPEAT('x', seq % 20)), "
        "(seq % 50000) / 100 + 0.25, seq % 30000, '2020-01-01' + INTERVAL (seq % 2000) DAY, "
        "'2020-01-01 00:00:00' + INTERVAL seq MINUTE, IF(seq % 2 = 0, 'y', 'n'), seq / 7, "
        "seq * 1000003, LPAD(seq, 8, '0') FROM seq_1_to_100000");
    Run(*admin, "CREATE TABLE items1k LIKE items");
    Run(*admin, "INSERT INTO items1k SELECT * FROM items WHERE id <= 1000");
    std::atexit(DropDatabase);
    return true;
  }();
  (void)done;
}

std::unique_ptr<TNativeConnect> NewConnection(bool compress) {
  EnsureTables();
  auto c = std::make_unique<TNativeConnect>(TConnectOptions{});
  TStringList params;
  params.SetValues("UID", "root");
  params.SetValues("Host", "127.0.0.1");
  params.SetValues("Port", std::to_string(ServerPort()));
  params.SetValues("DatabaseName", kDb);
  c->LoadParams(params);
  c->Client()->SetPreferCompression(compress);
  c->Connect();
  return c;
}

// Compressed, as every connection is whose server offers it.
TNativeConnect& Connection() {
  static const std::unique_ptr<TNativeConnect> connection = NewConnection(true);
  return *connection;
}

TNativeConnect& UncompressedConnection() {
  static const std::unique_ptr<TNativeConnect> connection = NewConnection(false);
  return *connection;
}

TMysqlClient& PlainClient() {
  static const std::unique_ptr<TMysqlClient> client = [] {
    EnsureTables();
    return Connected(kDb);
  }();
  return *client;
}

// The statements the session has run so far (each call adds itself).
double SessionQuestions(TMysqlClient& client) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = client.Query("SHOW SESSION STATUS LIKE 'Questions'", true, ok);
  if (!ok || !result || result->RowCount() != 1) return 0;
  result->Seek(0);
  const char* value = result->FieldValue(1);
  return value != nullptr ? std::atof(value) : 0;
}

TmySQLDatabase& Database() {
  static const std::unique_ptr<TmySQLDatabase> db = [] {
    EnsureTables();
    auto d = std::make_unique<TmySQLDatabase>(nullptr);
    d->SetLoginPrompt(false);
    d->SetHost("127.0.0.1");
    d->SetPort(static_cast<std::uint32_t>(ServerPort()));
    d->SetUserName("root");
    d->SetDatabaseName(kDb);
    d->Open();
    return d;
  }();
  return *db;
}

// --- plain stored read ---

// Reads the whole result and touches every value: its first byte and length.
std::uint64_t PlainWalk(TMysqlClient& client, const std::string& sql, std::uint64_t& checksum) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = client.Query(sql, true, ok);
  if (!ok || !result) throw std::runtime_error(sql + ": " + client.ErrorMessage());
  const int columns = result->FieldCount();
  const std::uint64_t rows = result->RowCount();
  for (std::uint64_t r = 0; r < rows; ++r) {
    result->Seek(static_cast<std::int64_t>(r));
    result->FetchLengths(true);
    for (int c = 0; c < columns; ++c) {
      const char* value = result->FieldValue(c);
      checksum += result->FieldLength(c) + (value != nullptr ? static_cast<unsigned char>(*value) : 0u);
    }
  }
  return rows;
}

void RunPlain(benchmark::State& state, TMysqlClient& client, const std::string& sql) {
  std::uint64_t rows = 0;
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    rows = PlainWalk(client, sql, checksum);
    benchmark::DoNotOptimize(checksum);
  }
  if (rows != kRows) state.SkipWithError("the walk did not see every row");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["compressed"] = client.Compressed() ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}

void BM_PlainStoredRead(benchmark::State& state) { RunPlain(state, PlainClient(), "SELECT * FROM items"); }
BENCHMARK(BM_PlainStoredRead)->Unit(benchmark::kMillisecond);

// The order a table-mode cursor asks for.
void BM_PlainStoredReadOrdered(benchmark::State& state) {
  RunPlain(state, PlainClient(), "SELECT * FROM items ORDER BY id");
}
BENCHMARK(BM_PlainStoredReadOrdered)->Unit(benchmark::kMillisecond);

// The statement a post on items1k runs again (against BM_PostedEdit/1000).
void BM_PlainStoredRead1k(benchmark::State& state) {
  std::uint64_t rows = 0;
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    rows = PlainWalk(PlainClient(), "Select * from `items1k` ORDER BY id", checksum);
    benchmark::DoNotOptimize(checksum);
  }
  if (rows != kSmallRows) state.SkipWithError("the walk did not see every row");
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_PlainStoredRead1k)->Unit(benchmark::kMicrosecond);

// The same on a session that does not compress (the others do whenever the
// server offers it): what compression adds to the transfer.
void BM_PlainStoredReadOrderedUncompressed(benchmark::State& state) {
  static const std::unique_ptr<TMysqlClient> client = [] {
    EnsureTables();
    auto c = std::make_unique<TMysqlClient>();
    c->SetPreferCompression(false);
    if (!c->Connect("127.0.0.1", "root", "", kDb, ServerPort(), "", 0, false))
      throw std::runtime_error("connect: " + c->ErrorMessage());
    return c;
  }();
  RunPlain(state, *client, "SELECT * FROM items ORDER BY id");
}
BENCHMARK(BM_PlainStoredReadOrderedUncompressed)->Unit(benchmark::kMillisecond);

// --- cursor walk ---

// Walks the open cursor to its end; answers the rows seen and the id of the
// last one.
std::uint64_t CursorWalk(TNativeDataSet& cursor, std::vector<std::uint8_t>& record, std::int32_t& lastId) {
  record.assign(cursor.GetRecordBufferSize(), 0);
  std::uint64_t rows = 0;
  try {
    for (;;) {
      cursor.GetNextRecord(false, record.data(), nullptr);
      ++rows;
    }
  } catch (const EmySQLException& e) {
    if (!e.HasEngineCode() || e.EngineCode() != kEngineEof) throw;
  }
  lastId = 0;
  if (!cursor.GetField(1, record.data(), &lastId)) lastId = -1;
  return rows;
}

// Open included: a user pays for it on every walk.
void RunCursorWalk(benchmark::State& state, TNativeConnect& connection, bool queryMode) {
  std::vector<std::uint8_t> record;
  std::uint64_t rows = 0;
  std::int32_t lastId = 0;
  const double questionsBefore = SessionQuestions(*connection.Client());
  for (auto _ : state) {
    TNativeDataSet cursor(&connection, -1, 0, "", queryMode ? "" : "items", nullptr);
    if (queryMode) cursor.SetStatement("SELECT * FROM items");
    cursor.Open();
    rows = CursorWalk(cursor, record, lastId);
    benchmark::DoNotOptimize(record.data());
  }
  const double questions = SessionQuestions(*connection.Client()) - questionsBefore - 1;
  if (rows != kRows) state.SkipWithError("the walk did not see every row");
  // Table mode runs in primary key order; a plain select happens to as well.
  if (lastId != static_cast<std::int32_t>(kRows)) state.SkipWithError("the last row is not the last id");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["compressed"] = connection.Client()->Compressed() ? 1 : 0;
  state.counters["statements"] = questions / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}

void BM_CursorWalk(benchmark::State& state) { RunCursorWalk(state, Connection(), false); }
BENCHMARK(BM_CursorWalk)->Unit(benchmark::kMillisecond);

void BM_CursorWalkQuery(benchmark::State& state) { RunCursorWalk(state, Connection(), true); }
BENCHMARK(BM_CursorWalkQuery)->Unit(benchmark::kMillisecond);

// Against BM_PlainStoredReadOrderedUncompressed.
void BM_CursorWalkUncompressed(benchmark::State& state) { RunCursorWalk(state, UncompressedConnection(), false); }
BENCHMARK(BM_CursorWalkUncompressed)->Unit(benchmark::kMillisecond);

// The walks without the statement: an open result (cursor) walked again
// from the start, so only the per-row work of each side is timed.
void BM_PlainStoredWalkOnly(benchmark::State& state) {
  bool ok = false;
  std::unique_ptr<TMysqlResult> result = PlainClient().Query("SELECT * FROM items ORDER BY id", true, ok);
  if (!ok || !result) {
    state.SkipWithError("the select failed");
    return;
  }
  const int columns = result->FieldCount();
  const std::uint64_t rows = result->RowCount();
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    for (std::uint64_t r = 0; r < rows; ++r) {
      result->Seek(static_cast<std::int64_t>(r));
      result->FetchLengths(true);
      for (int c = 0; c < columns; ++c) {
        const char* value = result->FieldValue(c);
        checksum += result->FieldLength(c) + (value != nullptr ? static_cast<unsigned char>(*value) : 0u);
      }
    }
    benchmark::DoNotOptimize(checksum);
  }
  if (rows != kRows) state.SkipWithError("the walk did not see every row");
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_PlainStoredWalkOnly)->Unit(benchmark::kMillisecond);

void BM_CursorWalkOnly(benchmark::State& state) {
  TNativeDataSet cursor(&Connection(), -1, 0, "", "items", nullptr);
  cursor.Open();
  std::vector<std::uint8_t> record;
  std::uint64_t rows = 0;
  std::int32_t lastId = 0;
  for (auto _ : state) {
    cursor.SetToBegin();
    rows = CursorWalk(cursor, record, lastId);
    benchmark::DoNotOptimize(record.data());
  }
  if (rows != kRows) state.SkipWithError("the walk did not see every row");
  if (lastId != static_cast<std::int32_t>(kRows)) state.SkipWithError("the last row is not the last id");
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_CursorWalkOnly)->Unit(benchmark::kMillisecond);

// --- posted edits ---

// A table-mode cursor on items1k (1000) or items (100000), standing on the
// middle row; each post writes a new SMALLINT into n2 and finds the row again
// in the re-executed result.
void BM_PostedEdit(benchmark::State& state) {
  const std::uint64_t size = static_cast<std::uint64_t>(state.range(0));
  const std::string table = size == kSmallRows ? "items1k" : "items";
  TNativeConnect& connection = Connection();
  TNativeDataSet cursor(&connection, -1, 0, "", table, nullptr);
  cursor.Open();
  if (cursor.Fields().FieldByNumber(kSmallintField).FieldType() != lftInt16) {
    state.SkipWithError("n2 is not a 16-bit field");
    return;
  }
  const std::int64_t row = static_cast<std::int64_t>(size / 2);
  cursor.SetToRecordNumber(row);
  std::vector<std::uint8_t> oldRecord(cursor.GetRecordBufferSize(), 0);
  std::vector<std::uint8_t> newRecord(oldRecord.size(), 0);
  // Counting on from the stored value, every post changes the row.
  std::int16_t value = 0;
  cursor.GetRecord(false, oldRecord.data(), nullptr);
  cursor.GetField(kSmallintField, oldRecord.data(), &value);
  const double questionsBefore = SessionQuestions(*connection.Client());
  for (auto _ : state) {
    cursor.GetRecord(false, oldRecord.data(), nullptr);
    newRecord = oldRecord;
    value = static_cast<std::int16_t>((value + 1) & 0x3FFF);
    cursor.PutField(kSmallintField, newRecord.data(), &value);
    cursor.ModifyRecord(oldRecord.data(), newRecord.data());
  }
  const double questions = SessionQuestions(*connection.Client()) - questionsBefore - 1;
  // The cursor stands on the edited row again, which holds the last value.
  cursor.GetRecord(false, oldRecord.data(), nullptr);
  std::int32_t id = 0;
  std::int16_t stored = -1;
  cursor.GetField(1, oldRecord.data(), &id);
  cursor.GetField(kSmallintField, oldRecord.data(), &stored);
  if (id != static_cast<std::int32_t>(row)) state.SkipWithError("the cursor lost its row");
  if (stored != value) state.SkipWithError("the edit did not reach the row");
  if (cursor.AffectedRows() != 1) state.SkipWithError("the edit did not change one row");
  state.counters["rows"] = static_cast<double>(size);
  state.counters["statements"] = questions / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PostedEdit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// --- statements through the database component ---

// n2 of row 5 counts up from the smallest SMALLINT, and is set back (outside
// the timing) before it could run out of range.
void ResetCounter() { Database().Execute("UPDATE items1k SET n2 = -32768 WHERE id = 5"); }

template <typename Call>
void RunExecute(benchmark::State& state, Call call) {
  TmySQLDatabase& db = Database();
  ResetCounter();
  std::int64_t affected = 0;
  std::int64_t sinceReset = 0;
  int resets = 0;
  const double questionsBefore = SessionQuestions(*db.Handle()->Client());
  for (auto _ : state) {
    affected = call(db);
    if (++sinceReset == 60000) {
      state.PauseTiming();
      ResetCounter();
      ++resets;
      sinceReset = 0;
      state.ResumeTiming();
    }
  }
  const double questions = SessionQuestions(*db.Handle()->Client()) - questionsBefore - 1 - resets;
  if (affected != 1) state.SkipWithError("the update did not change one row");
  state.counters["statements"] = questions / static_cast<double>(state.iterations());
}

void BM_ExecutePlain(benchmark::State& state) {
  RunExecute(state, [](TmySQLDatabase& db) { return db.Execute("UPDATE items1k SET n2 = n2 + 1 WHERE id = 5"); });
}
BENCHMARK(BM_ExecutePlain)->Unit(benchmark::kMicrosecond);

void RunExecuteParams(benchmark::State& state, bool cache) {
  TParams params;
  params.CreateParam(ftInteger, "id").SetAsInteger(5);
  Database().ClearStatementCache();
  RunExecute(state, [&](TmySQLDatabase& db) {
    return db.Execute("UPDATE items1k SET n2 = n2 + 1 WHERE id = :id", &params, cache);
  });
  state.counters["cached"] = static_cast<double>(Database().StatementCacheCount());
}

void BM_ExecuteCachedParams(benchmark::State& state) { RunExecuteParams(state, true); }
BENCHMARK(BM_ExecuteCachedParams)->Unit(benchmark::kMicrosecond);

void BM_ExecuteUncachedParams(benchmark::State& state) { RunExecuteParams(state, false); }
BENCHMARK(BM_ExecuteUncachedParams)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvanta
