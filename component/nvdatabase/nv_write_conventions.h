// The marks and names of the ERP database's write conventions, which
// TnvDataset applies when it writes a record: flags in the Tag of a dataset
// and of its fields, the audit columns that generated statements fill, and
// the identity column read back after an insert.
//
// Threads: constants only.
#pragma once

#include <string_view>

namespace nvdatabase {

// Dataset Tag, set by the application: generate the insert and update
// statements before each post (with BaseTable set and
// Options.UpdateAllFields off).
inline constexpr int kTagGenerateWriteSQL = 16;
// Dataset Tag, set by the post: a key field with a key procedure changed.
// Field Tag, set by the post: this key field changed; it stays out of the
// generated SET list (its procedure carries the change).
inline constexpr int kTagKeyChanged = 32;
// Field Tag, set by the application: never in a generated statement.
inline constexpr int kFieldTagNeverWrite = 16;
// Field Tag, set by the application, compared exactly: in generated
// statements even when the field is read-only.
inline constexpr int kFieldTagWriteReadOnly = 1;

// Who and when a row was inserted and last changed: the ERP user of the
// connection (TnvDatabase::anUserID) and the server's GetDate().
inline constexpr std::string_view kUserInsColumn = "anUserIns";
inline constexpr std::string_view kTimeInsColumn = "adTimeIns";
inline constexpr std::string_view kUserChgColumn = "anUserChg";
inline constexpr std::string_view kTimeChgColumn = "adTimeChg";

// The identity column whose value the server assigns on insert.
inline constexpr std::string_view kIdentityColumn = "anQId";

}  // namespace nvdatabase
