/*
 * Turns a CheckResult into its report in two forms. Sections builds the ordered list of titled
 * tables: three finding kinds, tables a run would end early, names, statistics, the largest tables
 * and a time estimate. ReportText and ReportHtml both render that same list, so a section added
 * there appears in both. CheckResult::Note merges repeated findings through index_, which maps
 * kind, table, column and what to a position in findings_, so findings stay in the order they were
 * first noted. SpreadSeconds replays the copy's assignment of tables to workers for the estimate.
 */
#include "check/check_result.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>

#include "platform/html_page.h"
#include "platform/text.h"

namespace check {
namespace {

// The most rows the "Largest tables" section lists.
constexpr std::size_t kLargestTables = 10;

struct Section {
  std::string title;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string note;  // said under the table
};

// One decimal, rounded: 12.35 gives "12.3" or "12.4" as printf rounds it, and 7 gives "7.0".
std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

// "TABLE" for a table's finding, "TABLE.COLUMN" for a column's.
std::string FindingSubject(const Finding& f) { return f.column.empty() ? f.table : f.table + "." + f.column; }

// kName and kNoStatistics findings carry no count or example, so their sections use a two-column
// header. The header's size then picks the row shape below.
Section FindingSection(const CheckResult& r, FindingKind kind, std::string title, std::string what_header,
                       std::string count_header) {
  Section s{std::move(title), {"table and column", std::move(what_header), std::move(count_header), "first"}, {}, {}};
  if (kind == FindingKind::kName || kind == FindingKind::kNoStatistics) s.header = {"table", s.header[1]};
  // Table by table in the copy's order, then by column.
  std::vector<const Finding*> found;
  // emplace keeps a table's first index, taken from size() before the insertion, so tables rank by
  // their first finding. That follows the copy's order only because CheckSource notes tables as
  // the list gives them. Every table in found was entered here, so the comparator's operator[]
  // inserts nothing.
  std::map<std::string, std::size_t> table_order;
  for (const auto& f : r.Findings()) {
    table_order.emplace(f.table, table_order.size());
    if (f.kind == kind) found.push_back(&f);
  }
  // A stable sort: findings for the same table and column keep the order they were noted in.
  std::stable_sort(found.begin(), found.end(), [&](const Finding* a, const Finding* b) {
    return std::tie(table_order[a->table], a->column) < std::tie(table_order[b->table], b->column);
  });
  for (const Finding* found_one : found) {
    const Finding& f = *found_one;
    if (s.header.size() == 2) {
      s.rows.push_back({f.table, f.what});
    } else {
      s.rows.push_back({FindingSubject(f), f.what, std::to_string(f.count), f.example});
    }
  }
  return s;
}

std::vector<Section> Sections(const CheckResult& r) {
  std::vector<Section> out;
  out.push_back(
      FindingSection(r, FindingKind::kLeftOut, "Columns the type mapping leaves out", "run log line", "values lost"));
  out.push_back(FindingSection(r, FindingKind::kChanged, "Values the field rules would change", "rule", "values"));
  out.push_back(FindingSection(r, FindingKind::kRefused, "Values the target would refuse", "refusal", "values"));

  Section early{"Tables a run would end early",
                {"table", "why", "rows reaching the target", "rows read"},
                {},
                "A refused row ends its table's copy when its batch of " + std::to_string(kCopyBatchRows) +
                    " rows is sent; the batches before it stay in the target."};
  for (const auto& t : r.tables) {
    if (!t.read_error.empty()) {
      // The rows read before the error, rounded down to whole batches: 4500 rows read gives 4000.
      early.rows.push_back({t.name, "cannot be read: " + t.read_error,
                            std::to_string(t.rows / kCopyBatchRows * kCopyBatchRows), std::to_string(t.rows)});
    } else if (t.first_refused_row != 0) {
      // Batches wholly before the refused row. Row 4500 gives 4499/2000*2000 = 4000, row 2000
      // gives 0, and row 2001 gives 2000.
      const std::int64_t kept = (t.first_refused_row - 1) / kCopyBatchRows * kCopyBatchRows;
      early.rows.push_back({t.name, "row " + std::to_string(t.first_refused_row) + " is refused", std::to_string(kept),
                            std::to_string(t.rows)});
    }
  }
  out.push_back(std::move(early));

  out.push_back(FindingSection(r, FindingKind::kName, "Table names the statements cannot carry unquoted", "how", ""));
  out.push_back(FindingSection(r, FindingKind::kNoStatistics, "Tables without statistics", "effect", ""));

  // Only read tables qualify. The stable sort puts most rows first, and equal counts keep the
  // copy's order.
  std::vector<const TableRead*> largest;
  for (const auto& t : r.tables) {
    if (t.read) largest.push_back(&t);
  }
  std::stable_sort(largest.begin(), largest.end(),
                   [](const TableRead* a, const TableRead* b) { return a->rows > b->rows; });
  if (largest.size() > kLargestTables) largest.resize(kLargestTables);
  Section big{"Largest tables", {"table", "rows", "bytes", "seconds to read"}, {}, {}};
  for (const TableRead* t : largest) {
    big.rows.push_back({t->name, std::to_string(t->rows), std::to_string(t->bytes), Seconds(t->seconds)});
  }
  out.push_back(std::move(big));

  // Rows, bytes and seconds add up over every table, including those that failed partway. The
  // "tables" column counts read ones only.
  std::int64_t rows = 0, bytes = 0;
  double seconds = 0;
  int read = 0;
  for (const auto& t : r.tables) {
    rows += t.rows;
    bytes += t.bytes;
    seconds += t.seconds;
    read += t.read ? 1 : 0;
  }
  Section estimate{"Estimate of the copy's time",
                   {"tables", "rows", "bytes", "seconds to read", "workers", "copy: at least (seconds)"},
                   {{std::to_string(read), std::to_string(rows), std::to_string(bytes), Seconds(seconds),
                     std::to_string(r.workers), Seconds(SpreadSeconds(r.tables, r.workers))}},
                   "The copy reads what the check read, on this machine, with its tables spread over the workers "
                   "largest first; writing the target comes on top and is not measured, since the check writes "
                   "nothing."};
  out.push_back(std::move(estimate));
  return out;
}

std::string Verdict(const CheckResult& r) {
  return r.WouldLoseOrChange() ? "A run would lose or change data (exit status 3)."
                               : "A run would lose or change nothing (exit status 0).";
}

// Measures in characters through CharLength, not bytes, so non-ASCII names still align. A longer
// string is returned whole, never cut.
std::string Pad(const std::string& s, std::size_t width) {
  const std::size_t n = platform::CharLength(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}


}  // namespace

// A new key gets a finding with count 0 at the next index of findings_, then occurrences is added.
// Calling with 0 therefore declares a finding that can exist with count 0.
void CheckResult::Note(FindingKind kind, const std::string& table, const std::string& column, const std::string& what,
                       bool loses, const std::string& example, std::int64_t occurrences) {
  const auto key = std::make_tuple(static_cast<int>(kind), table, column, what);
  auto [it, added] = index_.emplace(key, findings_.size());
  if (added) findings_.push_back(Finding{kind, table, column, what, loses, 0, {}});
  // Indexed after any push_back, so the reference is never to storage that the push may have
  // moved.
  Finding& f = findings_[it->second];
  f.count += occurrences;
  if (f.example.empty()) f.example = example;
}

// Looks only at loses, not count, so a finding declared with count 0 and loses true, such as a
// left-out column with no rows, already makes this true.
bool CheckResult::WouldLoseOrChange() const {
  return std::any_of(findings_.begin(), findings_.end(), [](const Finding& f) { return f.loses; });
}

// A min-heap of the times each worker becomes free. Each table, in list order, goes to the
// earliest free worker. With tables of 5, 3 and 2 seconds on 2 workers, the third table starts at
// 3 and ends at 5, so the result is 5. A workers value of 0 or less counts as 1.
double SpreadSeconds(const std::vector<TableRead>& tables, int workers) {
  std::priority_queue<double, std::vector<double>, std::greater<double>> free_at;
  for (int i = 0; i < std::max(1, workers); ++i) free_at.push(0);
  double end = 0;
  for (const auto& t : tables) {
    const double done = free_at.top() + t.seconds;
    free_at.pop();
    free_at.push(done);
    end = std::max(end, done);
  }
  return end;
}

// Lines end in CRLF. Each section shows its row count in the title, and column widths come from
// the widest header or cell. Every row has as many cells as its header.
std::string ReportText(const CheckResult& r) {
  std::string out =
      "QARNETH source check\r\nSource: " + r.source + "\r\nChecked at: " + r.checked_at + "\r\n" + Verdict(r) + "\r\n";
  for (const Section& s : Sections(r)) {
    out += "\r\n" + s.title + ": " + std::to_string(s.rows.size()) + "\r\n";
    if (s.rows.empty()) continue;
    std::vector<std::size_t> widths(s.header.size());
    for (std::size_t i = 0; i < s.header.size(); ++i) widths[i] = platform::CharLength(s.header[i]);
    for (const auto& row : s.rows) {
      for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], platform::CharLength(row[i]));
    }
    auto line = [&](const std::vector<std::string>& cells) {
      std::string l = " ";
      for (std::size_t i = 0; i < cells.size(); ++i)
        l += " " + (i + 1 < cells.size() ? Pad(cells[i], widths[i]) : cells[i]);
      return l + "\r\n";
    };
    out += line(s.header);
    for (const auto& row : s.rows) out += line(row);
    if (!s.note.empty()) out += "  " + s.note + "\r\n";
  }
  return out;
}

// Every text taken from the result is escaped. The verdict's "bad" or "ok" class follows
// WouldLoseOrChange, and an empty section shows only its heading.
std::string ReportHtml(const CheckResult& r) {
  std::string out = platform::HtmlPageStart("QARNETH source check " + r.checked_at) +
                    "<h1>QARNETH source check</h1><p>Source: " + platform::EscapeHtml(r.source) +
                    "<br>Checked at: " + platform::EscapeHtml(r.checked_at) + "</p><p class=\"state " +
                    (r.WouldLoseOrChange() ? "bad" : "ok") + "\">" + platform::EscapeHtml(Verdict(r)) + "</p>\n";
  for (const Section& s : Sections(r)) {
    out += "<h2>" + platform::EscapeHtml(s.title) + ": " + std::to_string(s.rows.size()) + "</h2>\n";
    if (s.rows.empty()) continue;
    out += "<table>\n<tr>";
    for (const auto& h : s.header) out += "<th>" + platform::EscapeHtml(h) + "</th>";
    out += "</tr>\n";
    for (const auto& row : s.rows) {
      out += "<tr>";
      for (const auto& c : row) out += "<td>" + platform::EscapeHtml(c) + "</td>";
      out += "</tr>\n";
    }
    out += "</table>\n";
    if (!s.note.empty()) out += "<p class=\"muted\">" + platform::EscapeHtml(s.note) + "</p>\n";
  }
  return out + platform::HtmlPageEnd();
}

}  // namespace check
