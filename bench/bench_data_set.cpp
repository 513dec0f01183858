// The data sets against the private MariaDB (127.0.0.1:28647, root, or
// CORVANTA_TEST_PORT): browsing a 100,000-row table through TmySQLTable with
// Next and field access beside the cursor alone, and applying 1,000 cached
// edits beside the same 1,000 UPDATE statements run by `mariadb --batch`.
// Uses its own database corvanta_bench_dataset, dropped at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/native_exception.h"
#include "components/database.h"
#include "components/table.h"

namespace corvanta {
namespace {

const std::string kDb = "corvanta_bench_dataset";

std::string Port() {
  const char* port = std::getenv("CORVANTA_TEST_PORT");
  return port != nullptr && *port != '\0' ? port : "28647";
}

TmySQLDatabase& Db() {
  static TmySQLDatabase* db = [] {
    auto* d = new TmySQLDatabase(nullptr);
    d->SetParams(TStringList{"Host=127.0.0.1", "Port=" + Port(), "UID=root"});
    d->Execute("DROP DATABASE IF EXISTS " + kDb);
    d->Execute("CREATE DATABASE " + kDb);
    d->Execute("USE " + kDb);
    d->Execute(
        "CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(40), price DECIMAL(10,2), qty SMALLINT, added DATE, "
        "changed DATETIME, active ENUM('y','n'), weight DOUBLE, stock BIGINT, code CHAR(8)) ENGINE=InnoDB");
    d->Execute(
        "INSERT INTO items SELECT seq, CONCAT('item ', seq), seq / 100, seq % 1000, '2024-01-01' + INTERVAL seq % "
        "365 DAY, '2024-01-01 12:00:00' + INTERVAL seq SECOND, IF(seq % 2, 'y', 'n'), seq * 0.5, seq * 1000, "
        "LPAD(seq, 8, '0') FROM seq_1_to_100000");
    std::atexit([] { Db().Execute("DROP DATABASE IF EXISTS " + kDb); });
    return d;
  }();
  return *db;
}

// Every record, each of its ten fields read as the application reads them.
void BM_TableBrowse(benchmark::State& state) {
  TmySQLDatabase& db = Db();
  std::int64_t rows = 0;
  for (auto _ : state) {
    TmySQLTable table(nullptr);
    table.SetDatabase(&db);
    table.SetTableName("items");
    table.Open();
    std::vector<TField*> fields;
    for (int i = 0; i < table.FieldCount(); ++i) fields.push_back(&table.Fields(i));
    rows = 0;
    for (; !table.Eof(); table.Next()) {
      benchmark::DoNotOptimize(fields[0]->AsInteger());
      benchmark::DoNotOptimize(fields[1]->AsString());
      benchmark::DoNotOptimize(fields[2]->AsFloat());
      benchmark::DoNotOptimize(fields[3]->AsInteger());
      benchmark::DoNotOptimize(fields[4]->AsDateTime());
      benchmark::DoNotOptimize(fields[5]->AsDateTime());
      benchmark::DoNotOptimize(fields[6]->AsBoolean());
      benchmark::DoNotOptimize(fields[7]->AsFloat());
      benchmark::DoNotOptimize(fields[8]->AsLargeInt());
      benchmark::DoNotOptimize(fields[9]->AsString());
      ++rows;
    }
  }
  if (rows != 100000) state.SkipWithError("the walk did not see 100,000 records");
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_TableBrowse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same walk on the cursor alone: every record into a record buffer and
// every field's value in the framework format.
void BM_CursorBrowse(benchmark::State& state) {
  TmySQLDatabase& db = Db();
  std::int64_t rows = 0;
  for (auto _ : state) {
    TNativeDataSet* cursor = nullptr;
    if (db.Engine()->OpenTable(db.Handle(), "items", "", cursor) != 0) {
      state.SkipWithError("cannot open the table");
      return;
    }
    std::vector<std::uint8_t> record(cursor->GetRecordBufferSize());
    std::uint8_t value[64];
    rows = 0;
    for (;;) {
      try {
        cursor->GetNextRecord(false, record.data(), nullptr);
      } catch (const EmySQLException&) {
        break;
      }
      for (int n = 1; n <= 10; ++n) benchmark::DoNotOptimize(cursor->GetField(n, record.data(), value));
      ++rows;
    }
    db.Engine()->CloseCursor(cursor);
  }
  if (rows != 100000) state.SkipWithError("the walk did not see 100,000 records");
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CursorBrowse)->Unit(benchmark::kMillisecond)->UseRealTime();

// ApplyUpdates of 1,000 cached edits (the edits themselves are not timed).
void BM_ApplyCachedEdits(benchmark::State& state) {
  TmySQLDatabase& db = Db();
  TmySQLTable table(nullptr);
  table.SetDatabase(&db);
  table.SetTableName("items");
  table.Open();
  table.SetCachedUpdates(true);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    table.First();
    for (int i = 0; i < 1000; ++i, table.Next()) {
      table.Edit();
      table.FieldByName("qty").SetAsInteger(round % 1000);
      table.Post();
    }
    state.ResumeTiming();
    table.ApplyUpdates();
  }
}
BENCHMARK(BM_ApplyCachedEdits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The one re-read of the result that ends every ApplyUpdates.
void BM_TableRefresh(benchmark::State& state) {
  TmySQLDatabase& db = Db();
  TmySQLTable table(nullptr);
  table.SetDatabase(&db);
  table.SetTableName("items");
  table.Open();
  for (auto _ : state) table.Refresh();
}
BENCHMARK(BM_TableRefresh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same 1,000 UPDATE statements as a script for the command-line client.
void BM_MariadbBatchUpdates(benchmark::State& state) {
  Db();
  const std::string script = "/tmp/corvanta_bench_updates.sql";
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    {
      std::ofstream out(script);
      for (int id = 1; id <= 1000; ++id)
        out << "UPDATE items SET qty = " << (round % 1000) << " WHERE id = " << id << ";\n";
    }
    const std::string command = "mariadb --no-defaults --batch --protocol=tcp -h127.0.0.1 -P" + Port() +
                                " -uroot " + kDb + " < " + script;
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("mariadb failed");
  }
  std::remove(script.c_str());
}
BENCHMARK(BM_MariadbBatchUpdates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace corvanta
