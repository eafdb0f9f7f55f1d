// TnvDataset's numeric text handler: what a person types into a numeric field
// is cleaned (NormalizeNumericText) before the field, or the field's own
// OnSetText, reads it.
#include <string>
#include <vector>

#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_numeric_text.h"

namespace nvdatabase {
namespace {

// The handler the dataset installs; a type of its own, so that a field's
// OnSetText can be recognised as this dataset's.
struct NumericSetTextHandler {
  TnvDataset* dataset;
  void operator()(dac::Field& field, const std::string& text) const { dataset->NumericSetText(field, text); }
};

bool TakesNumericText(dac::FieldType type) {
  switch (type) {
    case dac::FieldType::ftInteger:
    case dac::FieldType::ftFloat:
    case dac::FieldType::ftCurrency:
    case dac::FieldType::ftBCD:
    case dac::FieldType::ftLargeint:
      return true;
    default:
      return false;
  }
}

bool IsIntegerType(dac::FieldType type) {
  return type == dac::FieldType::ftInteger || type == dac::FieldType::ftWord || type == dac::FieldType::ftLargeint;
}

}  // namespace

bool TnvDataset::HasNumericSetText(const dac::Field& field) const {
  const auto* handler = field.OnSetText.target<NumericSetTextHandler>();
  return handler != nullptr && handler->dataset == this;
}

void TnvDataset::NumericSetText(dac::Field& field, const std::string& text) {
  const std::string cleaned = NormalizeNumericText(text, IsIntegerType(field.DataType()));
  for (const TSetTextHelper& helper : set_text_helpers_) {
    if (helper.Field == &field && helper.SavedOnSetText) {
      helper.SavedOnSetText(field, cleaned);
      return;
    }
  }
  field.SetAsString(cleaned);
}

void TnvDataset::DoAfterOpen() {
  dac::CustomMSDataSet::DoAfterOpen();
  if (!NumericTextHooks || Designing()) return;
  set_text_helpers_.clear();
  for (int i = 0; i < FieldCount(); ++i) {
    dac::Field& field = Fields(i);
    // The server, not the field, judges a missing value.
    field.Required = false;
    if (!TakesNumericText(field.DataType()) || field.ReadOnly || field.Kind() != dac::FieldKind::fkData) continue;
    if (HasNumericSetText(field)) continue;
    if (field.OnSetText) set_text_helpers_.push_back({&field, field.OnSetText});
    field.OnSetText = NumericSetTextHandler{this};
  }
}

void TnvDataset::DoBeforeClose() {
  dac::CustomMSDataSet::DoBeforeClose();
  if (NumericTextHooks) {
    for (TSetTextHelper& helper : set_text_helpers_) helper.Field->OnSetText = std::move(helper.SavedOnSetText);
    set_text_helpers_.clear();
  }
  for (int i = 0; i < FieldCount(); ++i) {
    dac::Field& field = Fields(i);
    if (HasNumericSetText(field)) field.OnSetText = nullptr;
  }
}

}  // namespace nvdatabase
