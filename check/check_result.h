// What the source check found, and the report made of it: a text file and an
// HTML page. Pure data and text: safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace check {

enum class FindingKind {
  kLeftOut,       // a column the type mapping leaves out (the run's QARNETH-00001 line)
  kChanged,       // values a field rule changes
  kRefused,       // values the target refuses, which end their table's copy
  kName,          // a table name the statements carry quoted, or cannot carry at all
  kNoStatistics,  // a table whose statistics hold no row count
};

struct Finding {
  FindingKind kind = FindingKind::kChanged;
  std::string table;
  std::string column;  // empty for a table's findings
  std::string what;    // the rule, the refusal, the run's line, the name's trouble
  bool loses = false;  // a run would lose or change data through it
  std::int64_t count = 0;
  std::string example;  // the first one, as the report shows it
};

// One table as the check read it, in the copy's order.
struct TableRead {
  std::string name;
  std::optional<std::int64_t> statistics_rows;
  std::int64_t rows = 0;
  std::int64_t bytes = 0;
  double seconds = 0;
  std::int64_t first_refused_row = 0;  // 1-based, in the order the copy reads them; 0: none
  bool read = false;                   // false: the copy leaves the table alone, or it could not be read
  std::string read_error;              // why the source would not give the table
};

class CheckResult {
 public:
  std::string source;      // "<user> on <server>.<schema>"
  std::string checked_at;  // "dd.mm.yyyy hh:nn:ss"
  int workers = 1;         // the copy's workers, for the estimate
  std::vector<TableRead> tables;

  // Counts `occurrences` (0 declares the finding); the first non-empty
  // example of its kind, table, column and what is kept.
  void Note(FindingKind kind, const std::string& table, const std::string& column, const std::string& what, bool loses,
            const std::string& example, std::int64_t occurrences = 1);
  const std::vector<Finding>& Findings() const { return findings_; }
  bool WouldLoseOrChange() const;

 private:
  std::vector<Finding> findings_;
  std::map<std::tuple<int, std::string, std::string, std::string>, std::size_t> index_;
};

// The copy's rows per batch: a refused row ends its table once its batch is
// sent, and the batches before it stay in the target.
inline constexpr std::int64_t kCopyBatchRows = 2000;

// The seconds the reads would take spread over `workers` as the copy spreads
// its tables: each table, in order, to the worker that is free first.
double SpreadSeconds(const std::vector<TableRead>& tables, int workers);

std::string ReportText(const CheckResult& result);
std::string ReportHtml(const CheckResult& result);

}  // namespace check
