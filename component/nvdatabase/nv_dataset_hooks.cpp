// TnvDataset's delete and edit-preparation steps, where the process-wide
// hooks OnDatasetDeleteError and OnDatasetEdit come in.
#include <cstdint>
#include <exception>

#include "component/nvdatabase/nv_database_unit.h"
#include "component/nvdatabase/nv_dataset.h"
#include "dac/database_error.h"
#include "dac/driver.h"
#include "platform/abort.h"
#include "platform/containers.h"

namespace nvdatabase {
namespace {

// The containers whose datasets an application's delete hook looks after: a
// form on screen, a frame, a data module.
bool OwnerTakesDeleteHook(const platform::Component* owner) {
  if (owner == nullptr) return false;
  switch (owner->Kind()) {
    case platform::ComponentKind::kForm: {
      const auto* form = dynamic_cast<const platform::Control*>(owner);
      return form != nullptr && form->Visible();
    }
    case platform::ComponentKind::kFrame:
    case platform::ComponentKind::kDataModule:
      return true;
    case platform::ComponentKind::kPlain:
      break;
  }
  return false;
}

}  // namespace

bool TnvDataset::InternalDelete() {
  // Runs inside a catch block of the failed delete, so that a plain `throw`
  // passes the server's error on unchanged.
  auto decide = [this](const std::exception& error) {
    std::uint8_t action = 0;
    if (OnDatasetDeleteError && !SuppressDeleteErrorHook && OwnerTakesDeleteHook(Owner())) {
      OnDatasetDeleteError(*this, error, action, 0, 0);
    }
    if (action == 0) throw;
    if (action == 1) throw platform::EAbort(dac::MessageWithoutContext(error));
    return false;
  };
  // DriverError is not a DatabaseError here; both are database errors to the hook.
  try {
    return dac::CustomMSDataSet::InternalDelete();
  } catch (const dac::DriverError& e) {
    return decide(e);
  } catch (const dac::DatabaseError& e) {
    return decide(e);
  }
}

void TnvDataset::InternalEdit() {
  dac::CustomMSDataSet::InternalEdit();
  if (OnDatasetEdit) OnDatasetEdit(*this);
}

}  // namespace nvdatabase
