// TmySQLTable: a data set over a whole table, in the order of an index (the
// primary key unless IndexName names another).
#pragma once

#include <string>

#include "components/mysql_data_set.h"

namespace corvanta {

class TmySQLTable : public TmySQLDataSet {
 public:
  explicit TmySQLTable(TComponent* owner) : TmySQLDataSet(owner) {}
  ~TmySQLTable() override;

  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);  // only while closed
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);  // only while closed

 protected:
  TmySQLEngine* GetEngine() override;
  TNativeDataSet* CreateCursor() override;

 private:
  std::string tableName_;
  std::string indexName_;
};

}  // namespace corvanta
