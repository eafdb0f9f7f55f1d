// The source check: the Oracle source read as a run would read it (the column
// catalogue of table creation, the copy's table list and each table's rows as
// the copy selects them), without connecting to SQL Server and without
// writing anything but the report. Runs on the window's thread.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "app/model/tf_main.h"
#include "check/check_result.h"
#include "check/column_check.h"
#include "copy/source_select.h"
#include "copy/value_changes.h"
#include "dac/driver.h"
#include "platform/abort.h"
#include "platform/date_time_format.h"
#include "platform/file_descriptor.h"
#include "platform/text.h"
#include "schema/catalogue_query.h"
#include "schema/map_column_type.h"
#include "schema/sql_names.h"

namespace app {
namespace {

using check::FindingKind;

// Rows and bytes per fetch round trip while reading each table; 16 MiB.
constexpr int kSourceFetchRows = 4000;
constexpr std::size_t kSourceFetchBytes = std::size_t{16} << 20;
// The status bar and message loop are serviced once every this many rows of a table.
constexpr int kRowsPerRefresh = 4000;

// The copy's table list, with the statistics' row count beside each name.
std::string TableListQuery(const std::string& owner) {
  // NVL prefers tVX_SysTables' spelling of a name, matched through Upper. The all_mviews join with
  // "is null" drops materialized views, and temporary tables and four system tables are excluded
  // too. Oracle sorts NULLs first in a descending order by default, so tables without statistics
  // come first; the kNoStatistics finding reports exactly that. owner is escaped before it is
  // pasted in.
  return "select NVL(S.acTableName, T.table_name) as table_name, T.num_rows as num_rows from all_tables T left join "
         "tVX_SysTables S on Upper(S.acTableName) = T.table_name left join all_mviews M on M.Owner = T.Owner and "
         "M.mview_name = T.table_name where T.owner = '" +
         schema::EscapeQuoted(owner) +
         "' and temporary = 'N' and M.mview_name is null "
         "  and table_name not in ('TVX_SYSOBJECT', 'TVX_SYSSERVER', 'TVX_SYSDATABASE', 'TVX_SYSSCHEMA') "
         "order by T.num_rows desc";
}

// Writes `text` to a new file readable by its owner only: `name`, or with
// "_2", "_3"... before its extension when a file of that name exists.
std::filesystem::path WriteNewFile(const std::filesystem::path& name, const std::string& text) {
  // After 100 taken names, the function gives up and throws.
  constexpr int kMaxNames = 100;
  for (int n = 1; n <= kMaxNames; ++n) {
    std::filesystem::path file = name;
    // For example, "x_check.txt" becomes "x_check_2.txt", then "x_check_3.txt".
    if (n > 1) file.replace_filename(name.stem().string() + "_" + std::to_string(n) + name.extension().string());
    // O_EXCL makes the existence test and the creation a single step, so an existing file is never
    // overwritten. The mode gives read and write to the owner only.
    platform::FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd.Valid()) {
      // EEXIST moves on to the next name; any other open failure throws at once.
      if (errno == EEXIST) continue;
      throw std::runtime_error("Cannot create file \"" + file.string() + "\". " + std::strerror(errno));
    }
    std::size_t done = 0;
    while (done < text.size()) {
      // write may write only part of the text, so the loop carries on from done; an interrupted
      // call is retried.
      const ssize_t n_written = ::write(fd.Get(), text.data() + done, text.size() - done);
      if (n_written < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("Cannot write to \"" + file.string() + "\". " + std::strerror(errno));
      }
      done += static_cast<std::size_t>(n_written);
    }
    // Returns the name actually used, which may carry a suffix.
    return file;
  }
  throw std::runtime_error("Cannot create file \"" + name.string() + "\". Too many reports of that name");
}

}  // namespace

// Returns WouldLoseOrChange for the whole source. It throws if Oracle cannot connect or a report
// cannot be written. It reads the column catalogue first, then the table list, then each readable
// table's rows, and writes the text and HTML reports last.
bool TfMain::CheckSource() {
  const auto start = platform::Clock::now();
  check::CheckResult result;
  result.checked_at = platform::FormatLogTime(start);
  result.workers = cbMultiThread.checked ? kWorkerSlots : 1;

  ConnectOracle();
  if (!orasORA.Connected()) throw std::runtime_error("ORACLE connection failed (Server:" + orasORA.Server + ")");
  result.source = orasORA.Username + " on " + orasORA.Server + "." + eORADatabaseName.text;
  // Upper-cased because the catalogue and table-list queries compare it with Oracle's owner names.
  const std::string owner = platform::UpperAscii(eORADatabaseName.text);

  sb.visible = true;
  sb.panels[0].text = "Check";
  sb.panels[1].text = "";
  sb.panels[2].visible = true;
  sb.panels[4].visible = false;
  // The check runs on the window's thread, so each ProcessMessages call is what lets the status
  // bar and progress bar repaint.
  host_.ProcessMessages();

  // The columns, by case-folded table name, as table creation maps them.
  std::map<std::string, std::vector<check::ColumnPlan>> columns;
  orasqQuery.Close();
  orasqQuery.SQL = schema::CatalogueQuery(owner);
  orasqQuery.Open();
  for (; !orasqQuery.Eof(); orasqQuery.Next()) {
    const schema::ColumnRow row = schema::ReadColumnRow(orasqQuery);
    // Keyed by CaseFold so that a name spelled differently in tVX_SysTables still finds its
    // columns.
    columns[platform::CaseFold(row.table_name)].push_back(check::PlanColumn(row));
  }
  orasqQuery.Close();

  orasqQuery.SQL = TableListQuery(owner);
  orasqQuery.Open();
  const std::int64_t table_count = orasqQuery.RecordCount();
  pb.min = 0;
  // At least 1, so an empty table list still gives the progress bar a non-empty range.
  pb.max = static_cast<int>(std::max<std::int64_t>(1, table_count));
  pb.position = 0;
  for (; !orasqQuery.Eof(); orasqQuery.Next()) {
    check::TableRead table;
    table.name = orasqQuery.FieldByName("table_name").AsString();
    if (!orasqQuery.FieldByName("num_rows").IsNull())
      table.statistics_rows = orasqQuery.FieldByName("num_rows").AsInteger();
    // The name with control characters made visible. All findings and the status bar use this
    // form, never the raw name.
    const std::string shown = platform::ShowControls(table.name);
    sb.panels[1].text = std::to_string(result.tables.size() + 1) + " / " + std::to_string(table_count);
    sb.panels[2].text = shown;
    pb.position = static_cast<int>(result.tables.size());
    host_.ProcessMessages();

    if (!table.statistics_rows) {
      result.Note(FindingKind::kNoStatistics, shown, "", "listed first by the copy, whatever its size", false, "");
    }
    // quoted stays empty for a name with a control character or a '"'. Such a table's rows are
    // never read, so read stays false and its seconds stay 0.
    std::optional<schema::TableNameInStatements> quoted;
    if (platform::HasControlCharacter(table.name)) {
      result.Note(FindingKind::kName, shown, "", "holds a control character: a run neither creates nor copies it", true,
                  "");
    } else {
      try {
        quoted = schema::QuoteTableName(table.name);
        if (quoted->oracle != table.name) {
          result.Note(FindingKind::kName, shown, "",
                      "carried quoted, as " + quoted->oracle + " and " + quoted->sql_server, false, "");
        }
      } catch (const std::runtime_error&) {
        result.Note(FindingKind::kName, shown, "", "holds a '\"', which no statement can carry: a run cannot copy it",
                    true, "");
      }
    }

    // operator[] gives an empty plan list for a table with no catalogue rows, and that table's
    // fields then all go unplanned.
    const auto& plans = columns[platform::CaseFold(table.name)];
    for (const auto& plan : plans) {
      if (plan.target_type.empty()) {
        // The run's own line, so that the report can be searched for it.
        result.Note(FindingKind::kLeftOut, shown, platform::ShowControls(plan.name),
                    "QARNETH-00001: unknown datatype '" + plan.data_type + "' for column " +
                        platform::ShowControls(plan.name) + " in table " + shown,
                    true, "", 0);
      }
    }

    if (quoted) {
      // The timing covers setting up the query as well as reading every row.
      const auto started = std::chrono::steady_clock::now();
      dac::OraQuery source;
      SetUpSourceQuery(source, orasORA);
      source.SetFetchRows(kSourceFetchRows);
      source.SetFetchBytes(kSourceFetchBytes);
      source.SetUniDirectional(true);
      // The changed values counted as the copy counts them, by source field.
      copy::ValueChanges changes;
      // A table the source will not give ends its copy in a run; the check goes on.
      try {
        // When CopySourceSql gives no statement, the table is not opened and read stays false.
        if (const auto sql = CopySourceSql(source, table.name, quoted->oracle)) {
          source.SQL = *sql;
          source.Open();
          // Set after Open succeeds. A failure in Open therefore leaves read false, while a
          // failure during fetching leaves read true alongside read_error.
          table.read = true;
          // For each source field, its column's plan (or none: ANQID and the like).
          std::vector<const check::ColumnPlan*> plan_of(static_cast<std::size_t>(source.FieldCount()), nullptr);
          std::vector<std::string> names(static_cast<std::size_t>(source.FieldCount()));
          for (int i = 0; i < source.FieldCount(); ++i) {
            for (const auto& plan : plans) {
              // Fields whose name matches no plan keep a null plan and an empty name. Their bytes
              // are still counted, but their values are not examined.
              if (platform::SameText(plan.name, source.Fields(i).FieldName)) plan_of[i] = &plan;
            }
            if (plan_of[i]) names[i] = platform::ShowControls(plan_of[i]->name);
          }
          changes.SetColumns(std::move(names));
          for (; !source.Eof(); source.Next()) {
            ++table.rows;
            for (int i = 0; i < source.FieldCount(); ++i) {
              const dac::Value& value = source.Fields(i).Value();
              table.bytes += static_cast<std::int64_t>(dac::HeldBytes(value));
              const check::ColumnPlan* plan = plan_of[i];
              if (!plan) continue;
              const auto example = [&] {
                return check::ShowValue(value) + " (row " + std::to_string(table.rows) + ")";
              };
              if (plan->target_type.empty()) {
                // Only non-NULL values of a left-out column count as lost.
                if (!value.IsNull()) {
                  const std::string column = platform::ShowControls(plan->name);
                  result.Note(FindingKind::kLeftOut, shown, column,
                              "QARNETH-00001: unknown datatype '" + plan->data_type + "' for column " + column +
                                  " in table " + shown,
                              true, example());
                }
                continue;
              }
              const check::ValueOutcome outcome = check::ExamineValue(*plan, value);
              // The example key is built lazily, only when Count needs one. Count sees every
              // planned value, including values that are then refused.
              changes.Count(i, outcome.rule, value, [&] { return "row " + std::to_string(table.rows); });
              if (outcome.refusal.empty()) continue;
              result.Note(FindingKind::kRefused, shown, platform::ShowControls(plan->name), outcome.refusal, true,
                          example());
              // table.rows was incremented before the fields, so this is the refused row's 1-based
              // position; only the first refusal is kept.
              if (table.first_refused_row == 0) table.first_refused_row = table.rows;
            }
            if (table.rows % kRowsPerRefresh == 0) {
              sb.panels[2].text = shown + ": " + std::to_string(table.rows);
              host_.ProcessMessages();
            }
          }
          source.Close();
        }
      } catch (const platform::EAbort&) {
        throw;
      } catch (const std::exception& e) {
        table.read_error = dac::MessageWithoutContext(e);
        result.Note(FindingKind::kRefused, shown, "", "cannot be read: " + table.read_error, true, "");
      }
      // Runs after a read error too, so changes found before the failure are still reported.
      for (const auto& line : changes.Lines()) {
        result.Note(FindingKind::kChanged, shown, line.column, check::RuleText(line.rule), true,
                    platform::ShowControls(line.example) + " (" + line.example_key + ")", line.count);
      }
      table.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    result.tables.push_back(std::move(table));
  }
  orasqQuery.Close();

  const std::filesystem::path folder = ProgramFile().parent_path();
  const std::string stem = "MgrQARNETH_" + platform::FormatFileStamp(start) + "_check";
  // The HTML name derives from the text report's final name, so the two share a suffix. If that
  // .html already exists, it gets one of its own: an existing "stem_2.html" leads to
  // "stem_2_2.html".
  last_check_report_name_ = WriteNewFile(folder / (stem + ".txt"), check::ReportText(result));
  // replace_extension changes its path in place, so it works on this copy and
  // last_check_report_name_ keeps the .txt name.
  auto html_name = last_check_report_name_;
  WriteNewFile(html_name.replace_extension(".html"), check::ReportHtml(result));

  pb.position = pb.max;
  sb.visible = false;
  host_.ProcessMessages();
  return result.WouldLoseOrChange();
}

}  // namespace app
