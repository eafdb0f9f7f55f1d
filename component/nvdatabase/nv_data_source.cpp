#include "component/nvdatabase/nv_data_source.h"

#include <algorithm>

#include "component/nvdatabase/nv_database_unit.h"

namespace nvdatabase {

TnvDataSource::TnvDataSource(std::string name) : platform::Component(std::move(name)) {
  DataSources().push_back(this);
}

TnvDataSource::~TnvDataSource() {
  // The dataset a database made for this source is owned by it and goes with it.
  DestroyComponents();
  if (UnitStarted()) std::erase(DataSources(), this);
}

}  // namespace nvdatabase
