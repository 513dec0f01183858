// corvanta_example: a small program built against the installed Corvanta
// library. It connects to a MySQL-protocol server, creates the scratch table
// corvanta_example_items, fills it with parameterised statements, then opens
// it as a TmySQLTable to edit, append and delete records through the fields,
// stream a BLOB and apply cached updates, and drops the table again.
//
//   corvanta_example [--host=H] [--port=N] [--user=U] [--password=P] [--database=D]
//
// Each setting comes from its option, else from the environment
// (CORVANTA_HOST, CORVANTA_PORT, CORVANTA_USER, CORVANTA_PASSWORD,
// CORVANTA_DATABASE), else the default: 127.0.0.1, 28647, root, no password,
// torvikstore. Exit status 0 on success, 1 when the database work failed, 2
// for a bad argument.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "access/native_exception.h"
#include "components/database.h"
#include "components/table.h"
#include "framework/exceptions.h"
#include "framework/params.h"

using namespace corvanta;

namespace {

const std::string kTable = "corvanta_example_items";

struct Settings {
  std::string host = "127.0.0.1";
  std::string port = "28647";
  std::string user = "root";
  std::string password;
  std::string database = "torvikstore";
};

// The environment first, then the options over it; false on a bad argument.
bool ReadSettings(int argc, char** argv, Settings& settings) {
  struct Setting {
    const char* option;
    const char* variable;
    std::string* value;
  };
  const Setting all[] = {{"--host=", "CORVANTA_HOST", &settings.host},
                         {"--port=", "CORVANTA_PORT", &settings.port},
                         {"--user=", "CORVANTA_USER", &settings.user},
                         {"--password=", "CORVANTA_PASSWORD", &settings.password},
                         {"--database=", "CORVANTA_DATABASE", &settings.database}};
  for (const Setting& s : all)
    if (const char* value = std::getenv(s.variable)) *s.value = value;
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    for (const Setting& s : all) {
      if (std::strncmp(argv[i], s.option, std::strlen(s.option)) == 0) {
        *s.value = argv[i] + std::strlen(s.option);
        known = true;
      }
    }
    if (!known) {
      std::cerr << "corvanta_example: unknown argument " << argv[i] << "\n"
                << "usage: corvanta_example [--host=H] [--port=N] [--user=U] [--password=P] [--database=D]\n";
      return false;
    }
  }
  return true;
}

// The rows of the table, one line each, as the data set's fields give them.
void List(TmySQLTable& table) {
  for (table.First(); !table.Eof(); table.Next()) {
    std::ostringstream price;
    price << std::fixed << std::setprecision(2) << table.FieldByName("price").AsFloat();
    std::cout << "  " << table.FieldByName("id").AsInteger() << " | " << table.FieldByName("name").AsString() << " | "
              << price.str() << "\n";
  }
}

void Run(TmySQLDatabase& db) {
  db.Open();
  std::cout << "connected to " << db.Params().Values("Host") << ":" << db.Params().Values("Port") << ", database "
            << db.Params().Values("DatabaseName") << "\n";

  db.Execute("DROP TABLE IF EXISTS " + kTable);
  db.Execute("CREATE TABLE " + kTable +
             " (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL, price DOUBLE, picture BLOB) ENGINE=InnoDB");
  std::cout << "created table " << kTable << "\n";

  // One statement text, three rows: with cache set the prepared statement
  // is kept and reused.
  struct Item {
    int id;
    const char* name;
    double price;
  };
  const Item items[] = {{1, "anchor bolt", 2.5}, {2, "hinge, brass", 7.25}, {3, "it's a latch", 12}};
  TParams params;
  TParam& id = params.CreateParam(ftInteger, "id");
  TParam& name = params.CreateParam(ftString, "name");
  TParam& price = params.CreateParam(ftFloat, "price");
  int inserted = 0;
  for (const Item& item : items) {
    id.SetAsInteger(item.id);
    name.SetAsString(item.name);
    price.SetAsFloat(item.price);
    inserted += db.Execute("INSERT INTO " + kTable + " (id, name, price) VALUES (:id, :name, :price)", &params, true);
  }
  std::cout << "inserted " << inserted << " rows with parameters (" << db.StatementCacheCount()
            << " statement cached)\n";

  // The table as a data set: its fields read and write the current record.
  TmySQLTable table(nullptr);
  table.SetDatabase(&db);
  table.SetTableName(kTable);
  table.Open();
  std::cout << "opened " << kTable << ": " << table.RecordCount() << " records, " << table.FieldCount()
            << " fields\n";

  table.Locate("id", Variant(2), TLocateOptions());
  table.Edit();
  table.FieldByName("price").SetAsFloat(table.FieldByName("price").AsFloat() * 2);
  table.Post();
  std::cout << "edited record 2: price " << table.FieldByName("price").AsString() << "\n";

  table.Append();
  table.FieldByName("id").SetAsInteger(4);
  table.FieldByName("name").SetAsString("door stop");
  table.FieldByName("price").SetAsFloat(3.75);
  table.Post();
  std::cout << "appended record 4\n";

  table.Locate("id", Variant(1), TLocateOptions());
  table.Delete();
  std::cout << "deleted record 1\n";

  // A BLOB field is written and read as a stream.
  table.Locate("id", Variant(3), TLocateOptions());
  table.Edit();
  {
    const std::string picture(1000, '\x7f');
    std::unique_ptr<TStream> stream = table.CreateBlobStream(table.FieldByName("picture"), bmWrite);
    stream->Write(picture.data(), static_cast<std::int32_t>(picture.size()));
  }
  table.Post();
  {
    std::unique_ptr<TStream> stream = table.CreateBlobStream(table.FieldByName("picture"), bmRead);
    std::cout << "streamed a picture of " << stream->ReadAll().size() << " bytes into record 3\n";
  }

  // Cached updates: changes are kept until they are applied together.
  table.SetCachedUpdates(true);
  for (table.First(); !table.Eof(); table.Next()) {
    table.Edit();
    table.FieldByName("name").SetAsString(table.FieldByName("name").AsString() + " (checked)");
    table.Post();
  }
  const std::size_t pending = table.PendingUpdates();
  table.ApplyUpdates();
  table.SetCachedUpdates(false);
  std::cout << "applied " << pending << " cached edits\n";
  List(table);
  table.Close();

  db.Execute("DROP TABLE " + kTable);
  std::cout << "dropped table " << kTable << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ReadSettings(argc, argv, settings)) return 2;

  // The connection is made from the parameter list.
  TmySQLDatabase db(nullptr);
  db.SetParams(TStringList{"Host=" + settings.host, "Port=" + settings.port, "UID=" + settings.user,
                           "PWD=" + settings.password, "DatabaseName=" + settings.database});
  try {
    Run(db);
    return 0;
  } catch (const EmySQLException& e) {
    std::cerr << "corvanta_example: " << (e.Message().empty() ? "engine error " + std::to_string(e.EngineCode())
                                                              : e.Message()) << "\n";
  } catch (const Exception& e) {
    std::cerr << "corvanta_example: " << e.Message() << "\n";
  }
  // Leave no scratch table behind when the connection still works.
  try {
    if (db.Connected()) db.Execute("DROP TABLE IF EXISTS " + kTable);
  } catch (const Exception&) {
  }
  return 1;
}
