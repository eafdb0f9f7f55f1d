// TnvDataset::RebuildFields: field objects made again from the server's
// description of the result, keeping what the application set on them.
#include <optional>
#include <string>
#include <vector>

#include "component/nvdatabase/nv_dataset.h"
#include "platform/text.h"

namespace nvdatabase {
namespace {

enum class FormatGroup { kNone, kString, kNumeric, kDateTime };

FormatGroup GroupOf(dac::FieldType type) {
  switch (type) {
    case dac::FieldType::ftString:
    case dac::FieldType::ftWideString:
      return FormatGroup::kString;
    case dac::FieldType::ftSmallint:
    case dac::FieldType::ftInteger:
    case dac::FieldType::ftWord:
    case dac::FieldType::ftFloat:
    case dac::FieldType::ftCurrency:
    case dac::FieldType::ftBCD:
    case dac::FieldType::ftLargeint:
    case dac::FieldType::ftFMTBcd:
      return FormatGroup::kNumeric;
    case dac::FieldType::ftDate:
    case dac::FieldType::ftTime:
    case dac::FieldType::ftDateTime:
      return FormatGroup::kDateTime;
    default:
      return FormatGroup::kNone;
  }
}

// A field's formats as its type group uses them: the edit mask or the edit
// format, and the display format.
struct TMyFormats {
  std::string Edit;
  std::string Display;
};

struct TMyEvents {
  std::string DisplayLabel;
  std::string Origin;
  dac::DataSet* LookupDataSet = nullptr;
  dac::Field::NotifyEvent OnChange;
  dac::Field::SetTextEvent OnSetText;
  dac::Field::GetTextEvent OnGetText;
  dac::Field::NotifyEvent OnValidate;
};

struct SavedField {
  std::string name;
  std::optional<TMyFormats> formats;
  TMyEvents events;
};

std::optional<TMyFormats> SaveFormats(const dac::Field& field) {
  switch (GroupOf(field.DataType())) {
    case FormatGroup::kString: return TMyFormats{field.EditMask, {}};
    case FormatGroup::kNumeric: return TMyFormats{field.EditFormat, field.DisplayFormat};
    case FormatGroup::kDateTime: return TMyFormats{field.EditMask, field.DisplayFormat};
    case FormatGroup::kNone: break;
  }
  return std::nullopt;
}

void RestoreFormats(dac::Field& field, const TMyFormats& formats) {
  switch (GroupOf(field.DataType())) {
    case FormatGroup::kString:
      field.EditMask = formats.Edit;
      break;
    case FormatGroup::kNumeric:
      field.DisplayFormat = formats.Display;
      field.EditFormat = formats.Edit;
      break;
    case FormatGroup::kDateTime:
      field.DisplayFormat = formats.Display;
      field.EditMask = formats.Edit;
      break;
    case FormatGroup::kNone:
      break;
  }
}

}  // namespace

void TnvDataset::RebuildFields() {
  std::vector<SavedField> saved;
  for (int i = FieldCount() - 1; i >= 0; --i) {
    dac::Field& field = Fields(i);
    if (field.Kind() != dac::FieldKind::fkData) continue;
    saved.push_back({field.FieldName,
                     SaveFormats(field),
                     {field.DisplayLabel, field.Origin, field.LookupDataSet, field.OnChange, field.OnSetText,
                      field.OnGetText, field.OnValidate}});
    RemoveField(field);
  }

  ClearFieldDefs();
  InitFieldDefs();
  for (const dac::Column& def : FieldDefs()) {
    dac::Field& field = CreateFieldFromDef(def);
    field.Required = false;
    if (FieldNamesToUpperCase) field.FieldName = platform::UpperAscii(field.FieldName);
    // The settings follow the name, whatever position or type the column has now.
    for (const SavedField& s : saved) {
      if (!platform::SameText(s.name, field.FieldName)) continue;
      field.DisplayLabel = s.events.DisplayLabel;
      field.Origin = s.events.Origin;
      field.LookupDataSet = s.events.LookupDataSet;
      field.OnChange = s.events.OnChange;
      field.OnSetText = s.events.OnSetText;
      field.OnGetText = s.events.OnGetText;
      field.OnValidate = s.events.OnValidate;
      if (s.formats) RestoreFormats(field, *s.formats);
      break;
    }
  }
}

}  // namespace nvdatabase
