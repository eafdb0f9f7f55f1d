// TnvDataSource: a data source an application registers so that a database
// gives it a dataset when it connects (TnvDatabase::AutoSetupDataSources).
// It names the database, the SQL the dataset runs and the handlers the
// dataset takes where it has none of its own. A source that has a dataset
// already is left alone. It is in DataSources() from creation to destruction.
// The dataset a database makes for it is owned by the source.
// Threads: the main thread.
#pragma once

#include <string>

#include "dac/dataset.h"
#include "dac/text_lines.h"
#include "platform/component.h"

namespace nvdatabase {

class TnvDatabase;

class TnvDataSource : public platform::Component {
 public:
  explicit TnvDataSource(std::string name = {});
  ~TnvDataSource() override;

  TnvDatabase* Database = nullptr;
  dac::DataSet* DataSet = nullptr;
  dac::TextLines SQL;

  dac::DataSet::NotifyEvent OnCalcFields, BeforeOpen, AfterOpen, BeforeScroll, AfterScroll, BeforeDelete,
      AfterDelete, BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost, OnNewRecord;
  dac::DataSet::UpdateRecordEvent OnUpdateRecord;
};

}  // namespace nvdatabase
