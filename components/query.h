// TmySQLQuery: a data set over the result of an SQL text with parameters
// (":name" references, framework/params.h), and the way to run a statement
// without a result (ExecSQL).
#pragma once

#include <string>

#include "components/mysql_data_set.h"
#include "framework/params.h"

namespace corvanta {

class TmySQLQuery : public TmySQLDataSet {
 public:
  explicit TmySQLQuery(TComponent* owner) : TmySQLDataSet(owner) {}
  ~TmySQLQuery() override;

  const std::string& SQL() const { return sql_; }
  // Only while closed.
  void SetSQL(const std::string& sql);
  TParams& Params() { return params_; }
  // Runs the text with the parameters and answers the rows it affected.
  std::int32_t ExecSQL();

 protected:
  TmySQLEngine* GetEngine() override;
  TNativeDataSet* CreateCursor() override;
  void DestroyCursor() override;

 private:
  std::string sql_;
  TParams params_;
  TNativeDataSet* statement_ = nullptr;
};

}  // namespace corvanta
