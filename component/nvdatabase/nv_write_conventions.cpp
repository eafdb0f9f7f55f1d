// TnvDataset's generated write statements and the identity read back after
// an insert.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "component/nvdatabase/nv_database.h"
#include "component/nvdatabase/nv_dataset.h"
#include "component/nvdatabase/nv_write_conventions.h"
#include "dac/driver.h"
#include "platform/text.h"

namespace nvdatabase {
namespace {

// The where clause taken over from SQLUpdate is cut to this many characters.
constexpr std::size_t kMaxWhereChars = 4000;

bool SameAscii(std::string_view a, std::string_view b) { return platform::UpperAscii(a) == platform::UpperAscii(b); }

bool IsInsertAudit(std::string_view name) { return SameAscii(name, kUserInsColumn) || SameAscii(name, kTimeInsColumn); }
bool IsChangeAudit(std::string_view name) { return SameAscii(name, kUserChgColumn) || SameAscii(name, kTimeChgColumn); }
bool IsTimeAudit(std::string_view name) { return SameAscii(name, kTimeInsColumn) || SameAscii(name, kTimeChgColumn); }
bool IsUserAudit(std::string_view name) { return SameAscii(name, kUserInsColumn) || SameAscii(name, kUserChgColumn); }

// The first `max_chars` characters (code points) of a UTF-8 text.
std::string FirstChars(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;  // inside a character
    if (chars == max_chars) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ',';
    text += item;
  }
  return text;
}

}  // namespace

bool TnvDataset::CollectFields(bool all_fields, std::vector<std::string>& insert_list,
                               std::vector<std::string>& update_list) const {
  const bool inserting = State() == dac::DataSetState::dsInsert;
  for (int i = 0; i < FieldCount(); ++i) {
    const dac::Field& f = Fields(i);
    const bool candidate = f.Kind() == dac::FieldKind::fkData && (f.Tag & kFieldTagNeverWrite) == 0 &&
                           (!f.ReadOnly || f.Tag == kFieldTagWriteReadOnly);
    if (!candidate) continue;
    const bool included = all_fields || !(f.OldValue() == f.NewValue()) ||
                          (inserting && IsInsertAudit(f.FieldName)) || IsChangeAudit(f.FieldName);
    if (!included) continue;
    insert_list.push_back(f.FieldName);
    if ((f.Tag & kTagKeyChanged) == 0) update_list.push_back(f.FieldName);
  }
  return !insert_list.empty();
}

void TnvDataset::GenerateWriteSQL() {
  const bool inserting = State() == dac::DataSetState::dsInsert;
  if (!inserting && State() != dac::DataSetState::dsEdit) return;
  if (database_ == nullptr) {
    throw dac::UsageError("Dataset '" + Name() + "' generates its write statements without a database");
  }
  std::vector<std::string> insert_list;
  std::vector<std::string> update_list;
  if (!CollectFields(false, insert_list, update_list)) CollectFields(true, insert_list, update_list);
  const std::string user = std::to_string(database_->anUserID());

  if (inserting) {
    // No column to write: the platform's own insert takes over.
    if (insert_list.empty()) {
      SQLInsert.Clear();
      return;
    }
    std::vector<std::string> values;
    for (const std::string& name : insert_list) {
      values.push_back(IsTimeAudit(name) ? std::string("GetDate()") : IsUserAudit(name) ? user : ":" + name);
    }
    SQLInsert = "insert into " + BaseTable + "(" + Joined(insert_list) + ") values(" + Joined(values) + ")";
    return;
  }
  const std::string where = UpdateWhere();
  if (update_list.empty()) {
    SQLUpdate.Clear();
    return;
  }
  std::vector<std::string> sets;
  for (const std::string& name : update_list) {
    if (SameAscii(name, kTimeChgColumn)) {
      sets.push_back(name + "=GetDate()");
    } else if (SameAscii(name, kUserChgColumn)) {
      sets.push_back(name + "=" + user);
    } else {
      sets.push_back(name + "=:" + name);
    }
  }
  SQLUpdate = "update " + BaseTable + " set " + Joined(sets) + " where " + where;
}

std::string TnvDataset::UpdateWhere() {
  // An update generated empty leaves SQLUpdate empty: the where clause of
  // the application's statement is kept for the next one.
  const std::string text = SQLUpdate.Text();
  static constexpr std::string_view kWhere = " where ";
  if (const auto at = text.find(kWhere); at != std::string::npos) {
    update_where_ = FirstChars(std::string_view(text).substr(at + kWhere.size()), kMaxWhereChars);
  }
  return update_where_;
}

void TnvDataset::FetchIdentity() {
  try {
    dac::Field* f = FindField(kIdentityColumn);
    if (f == nullptr || !f->IsNull()) return;
    const std::optional<std::int64_t> id = SessionIdentity();
    if (!id || *id < 1) return;
    f->ReadOnly = false;
    f->SetAsInteger(*id);
  } catch (...) {
    // The row is on the server either way; without its identity the field
    // stays null.
  }
}

std::optional<std::int64_t> TnvDataset::SessionIdentity() {
  // @@IDENTITY belongs to the session that inserted: this dataset's own
  // connection, whichever database is the default.
  TnvDataset query;
  if (database_ != nullptr) query.SetDatabase(database_);
  query.SetConnection(Connection());
  query.RaiseOpenErrors = true;
  query.SQL = "Select @@IDENTITY";
  query.Open();
  if (query.RecordCount() == 0 || query.FieldCount() == 0 || query.Fields(0).IsNull()) return std::nullopt;
  return query.Fields(0).AsInteger();
}

}  // namespace nvdatabase
