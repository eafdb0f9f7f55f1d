/*
 * Builds the run report as one HTML page from a RunReportInput, in this order: a header with
 * times, state and file paths, then the steps, the tables, the copy chart, the ranking, the
 * verification and the settings. Each section helper appends to the same output string. Run text
 * is HTML-escaped, and free text that can carry SQL or error messages (step notes, errors, the run
 * state) also goes through password masking first. Only tables with a positive worker_slot count
 * as copied in the chart and the ranking, while the table section merges copy records with
 * verification rows by case-folded name.
 */
#include "app/run_report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "dac/password_literals.h"
#include "platform/date_time_format.h"
#include "platform/html_page.h"
#include "platform/text.h"

namespace app {
namespace {

using Clock = std::chrono::system_clock;

// Shared by the chart bars and the legend under the chart, so both use the same colours.
constexpr const char* kPlain = "#4a90d9";
constexpr const char* kChanged = "#e0a030";
constexpr const char* kFailed = "#d9534f";

// Masks first and escapes after, so the masking sees the raw text and not its HTML entities.
std::string Masked(std::string_view text) { return platform::EscapeHtml(dac::MaskPasswordLiterals(text)); }

// Two decimals: a duration of 1500 ms gives "1.50".
std::string Seconds(Clock::duration d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", std::chrono::duration<double>(d).count());
  return buf;
}

std::string Number(double v, const char* format) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Returns an empty string for any value outside the listed outcomes.
const char* OutcomeText(StepOutcome o) {
  switch (o) {
    case StepOutcome::kRunning:
      return "in progress";
    case StepOutcome::kDone:
      return "done";
    case StepOutcome::kNotTicked:
      return "not ticked";
    case StepOutcome::kStopped:
      return "stopped the run";
    case StepOutcome::kFailed:
      return "failed";
  }
  return "";
}

// kRunning and kNotTicked both fall to "muted".
const char* OutcomeClass(StepOutcome o) {
  switch (o) {
    case StepOutcome::kDone:
      return "ok";
    case StepOutcome::kStopped:
      return "warn";
    case StepOutcome::kFailed:
      return "bad";
    default:
      return "muted";
  }
}

// Refused rows plus values whose assignment failed: rows_dropped 2 and one kAssignmentFailed entry
// with count 3 gives 5.
std::int64_t Failures(const TableCopy& t) {
  std::int64_t n = t.rows_dropped;
  for (const ChangedValues& c : t.changes) {
    if (c.rule == ChangedValues::kAssignmentFailed) n += c.count;
  }
  return n;
}

// Counts every rule except kAssignmentFailed, so Failures and Changed never count the same entry.
std::int64_t Changed(const TableCopy& t) {
  std::int64_t n = 0;
  for (const ChangedValues& c : t.changes) {
    if (c.rule != ChangedValues::kAssignmentFailed) n += c.count;
  }
  return n;
}

// The verification's cells of one table, by the report's column names.
struct Verified {
  // Keys are case-folded, so Get finds a column whatever case the verification gave its name.
  std::map<std::string, std::string> cells;  // column name folded -> value
  std::string Get(const char* column) const {
    const auto it = cells.find(platform::CaseFold(column));
    return it == cells.end() ? std::string() : it->second;
  }
};

std::string Example(const ChangedValues& c) {
  std::string out = "first <code>" + platform::EscapeHtml(c.example) + "</code>";
  if (!c.example_key.empty()) out += " in row " + platform::EscapeHtml(c.example_key);
  return out;
}

void Settings(std::string& out, const RunReportInput& run) {
  out += "<h2>Settings</h2><table>";
  for (const auto& [name, value] : run.settings) {
    out += "<tr><th>" + platform::EscapeHtml(name) + "</th><td>" + platform::EscapeHtml(value) + "</td></tr>";
  }
  out += "</table>";
}

void Steps(std::string& out, const RunReportInput& run) {
  out += "<h2>Steps</h2><table><tr><th>Step</th><th>Start</th><th>Finish</th><th>Outcome</th><th>Note</th></tr>";
  for (const StepRecord& s : run.steps) {
    // A step still running has no finish time, so its finish cell stays empty.
    const bool running = s.outcome == StepOutcome::kRunning;
    out += "<tr><td>" + platform::EscapeHtml(s.name) + "</td><td>" + platform::FormatLogTime(s.start) + "</td><td>" +
           (running ? std::string() : platform::FormatLogTime(s.finish)) + "</td><td class=\"" +
           OutcomeClass(s.outcome) + "\">" + OutcomeText(s.outcome) + "</td><td>" + Masked(s.detail) + "</td></tr>";
  }
  out += "</table>";
}

// Draws one lane per distinct worker slot on a shared time axis. Layout: an 80 px label gutter, an
// 880 px plot, 26 px per lane, 8 px on top and 28 px for the axis. Slots {1, 3} give a height of 8
// + 2 × 26 + 28 = 88.
void Chart(std::string& out, const std::vector<TableCopy>& tables) {
  out += "<h2>The copy on its workers</h2>";
  std::vector<const TableCopy*> bars;
  for (const TableCopy& t : tables) {
    if (t.worker_slot > 0) bars.push_back(&t);
  }
  if (bars.empty()) {
    out += "<p class=\"muted\">No table was copied.</p>";
    return;
  }
  Clock::time_point begin = bars.front()->start;
  Clock::time_point end = bars.front()->finish;
  std::set<int> slots;
  for (const TableCopy* t : bars) {
    begin = std::min(begin, t->start);
    end = std::max(end, t->finish);
    slots.insert(t->worker_slot);
  }
  // A 1 ms floor keeps the scale finite when every copy starts and ends at the same instant.
  const double span = std::max(std::chrono::duration<double>(end - begin).count(), 0.001);
  constexpr int kLabel = 80, kWidth = 880, kLane = 26, kTop = 8, kAxis = 28;
  const int height = kTop + static_cast<int>(slots.size()) * kLane + kAxis;
  const auto x_of = [&](Clock::time_point t) {
    // Example: with begin at 0 and a 10 s span, a time at 5 s maps to 80 + 0.5 × 880 = 520.
    return kLabel + std::chrono::duration<double>(t - begin).count() / span * kWidth;
  };
  std::map<int, int> lane;
  // The size is read before the insert and the set is ascending, so slots 1 and 3 get lanes 0 and
  // 1, and gaps in slot numbers leave no empty lanes.
  for (const int slot : slots) lane.emplace(slot, static_cast<int>(lane.size()));

  out += "<svg id=\"copy-chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kLabel + kWidth + 20) +
         "\" height=\"" + std::to_string(height) + "\" font-size=\"11\" role=\"img\" aria-label=\"copy time line\">";
  for (const auto& [slot, row] : lane) {
    const int y = kTop + row * kLane;
    out += "<text x=\"4\" y=\"" + std::to_string(y + 16) + "\">worker " + std::to_string(slot) + "</text>";
    out += "<line x1=\"" + std::to_string(kLabel) + "\" x2=\"" + std::to_string(kLabel + kWidth) + "\" y1=\"" +
           std::to_string(y + kLane - 2) + "\" y2=\"" + std::to_string(y + kLane - 2) + "\" stroke=\"#eee\"/>";
  }
  for (const TableCopy* t : bars) {
    const double x = x_of(t->start);
    // At least 1.5 px wide, so even very short copies stay visible.
    const double w = std::max(x_of(t->finish) - x, 1.5);
    const int y = kTop + lane[t->worker_slot] * kLane + 3;
    // Red for an error or any failure takes precedence over amber for changed values, and blue is
    // left for a table copied unchanged.
    const char* colour = !t->error.empty() || Failures(*t) > 0 ? kFailed : Changed(*t) > 0 ? kChanged : kPlain;
    out += "<g class=\"bar\"><rect x=\"" + Number(x, "%.1f") + "\" y=\"" + std::to_string(y) + "\" width=\"" +
           Number(w, "%.1f") + "\" height=\"18\" fill=\"" + colour + "\" stroke=\"#fff\"><title>" +
           platform::EscapeHtml(t->table) + ": " + Seconds(t->finish - t->start) + " s, " + std::to_string(t->rows_read) +
           " rows, worker " + std::to_string(t->worker_slot) + "</title></rect>";
    // A name only where it fits (about 6.5 pixels a character).
    if (w >= 6.5 * static_cast<double>(platform::CharLength(t->table)) + 6) {
      out += "<text x=\"" + Number(x + 3, "%.1f") + "\" y=\"" + std::to_string(y + 13) + "\" fill=\"#fff\">" +
             platform::EscapeHtml(t->table) + "</text>";
    }
    out += "</g>";
  }
  const int axis_y = kTop + static_cast<int>(slots.size()) * kLane + 4;
  out += "<line x1=\"" + std::to_string(kLabel) + "\" x2=\"" + std::to_string(kLabel + kWidth) + "\" y1=\"" +
         std::to_string(axis_y) + "\" y2=\"" + std::to_string(axis_y) + "\" stroke=\"#888\"/>";
  // Six ticks at fifths of the span. Below 2 s the labels are in milliseconds: a 1.5 s span gives
  // 0, 300, …, 1500 ms.
  for (int i = 0; i <= 5; ++i) {
    const int x = kLabel + kWidth * i / 5;
    out += "<line x1=\"" + std::to_string(x) + "\" x2=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(axis_y) +
           "\" y2=\"" + std::to_string(axis_y + 4) + "\" stroke=\"#888\"/><text x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(axis_y + 16) + "\" text-anchor=\"middle\">" +
           (span < 2 ? Number(1000 * span * i / 5, "%.0f") + " ms" : Number(span * i / 5, "%.1f") + " s") + "</text>";
  }
  out += "</svg><div class=\"legend\"><span style=\"background:" + std::string(kPlain) +
         "\"></span>copied as it left<span style=\"background:" + kChanged +
         "\"></span>values changed by a rule<span style=\"background:" + kFailed +
         "\"></span>values or rows lost, or an error</div>";
}

// Takes the tables by value because it filters and sorts them.
void Ranked(std::string& out, std::vector<TableCopy> tables) {
  out += "<h2>Tables by copy time</h2>";
  tables.erase(std::remove_if(tables.begin(), tables.end(), [](const TableCopy& t) { return t.worker_slot <= 0; }),
               tables.end());
  if (tables.empty()) {
    out += "<p class=\"muted\">No table was copied.</p>";
    return;
  }
  // Longest copy first; the stable sort keeps the copy order among equal durations.
  std::stable_sort(tables.begin(), tables.end(),
                   [](const TableCopy& a, const TableCopy& b) { return a.finish - a.start > b.finish - b.start; });
  // The floor avoids dividing by zero when every copy took no time. Bars are scaled to 200 px for
  // the longest: with a 10 s longest, a 2.5 s copy gets 50 px.
  const double longest =
      std::max(std::chrono::duration<double>(tables.front().finish - tables.front().start).count(), 1e-9);
  out += "<table id=\"ranked\"><tr><th>#</th><th>Table</th><th>Seconds</th><th>Rows</th><th>Rows/s</th><th></th></tr>";
  int rank = 0;
  for (const TableCopy& t : tables) {
    const double s = std::chrono::duration<double>(t.finish - t.start).count();
    out += "<tr><td class=\"n\">" + std::to_string(++rank) + "</td><td>" + platform::EscapeHtml(t.table) +
           "</td><td class=\"n\">" + Number(s, "%.2f") + "</td><td class=\"n\">" + std::to_string(t.rows_read) +
           "</td><td class=\"n\">" + (s > 0 ? Number(static_cast<double>(t.rows_read) / s, "%.0f") : std::string()) +
           "</td><td><div class=\"bar\" style=\"width:" + Number(200 * s / longest, "%.0f") + "px\"></div></td></tr>";
  }
  out += "</table>";
}

void Tables(std::string& out, const RunReportInput& run) {
  // The verification names each table as the copy does.
  std::map<std::string, Verified> verified;
  // The column count doubles as "not found". Without an acTableName column, no verification row is
  // merged.
  std::size_t name_column = run.verification.columns.size();
  for (std::size_t i = 0; i < run.verification.columns.size(); ++i) {
    // Keeps the last matching column if the name appears more than once.
    if (platform::SameText(run.verification.columns[i], "acTableName")) name_column = i;
  }
  if (name_column < run.verification.columns.size()) {
    for (const auto& row : run.verification.rows) {
      Verified v;
      // Bounded by both sizes, so a row shorter or longer than the header is taken only as far as
      // both reach.
      for (std::size_t i = 0; i < row.size() && i < run.verification.columns.size(); ++i) {
        v.cells[platform::CaseFold(run.verification.columns[i])] = row[i];
      }
      // A later row with the same folded name replaces an earlier one.
      verified[platform::CaseFold(row[name_column])] = std::move(v);
    }
  }
  // Every table the copy or the verification met, by name.
  std::map<std::string, std::pair<const TableCopy*, const Verified*>> all;
  // Keyed by folded name, so rows come out alphabetically and a copy record meets its verification
  // row whatever the case of either name.
  for (const TableCopy& t : run.tables) all[platform::CaseFold(t.table)].first = &t;
  for (const auto& [name, v] : verified) all[name].second = &v;

  out +=
      "<h2>Tables</h2><table id=\"tables\"><tr><th>Table</th><th>Worker</th><th>Source rows</th>"
      "<th>Target rows</th><th>Columns</th><th>Verification</th><th>Copy time (s)</th><th>Changed values</th>"
      "<th>Failures</th></tr>";
  for (const auto& [folded, pair] : all) {
    const auto [t, v] = pair;
    // Each entry has at least one of the two pointers, so the name comes from the copy record or
    // else from the verification.
    const std::string name = t ? t->table : v->Get("acTableName");
    const std::string status = v ? v->Get("acStatus") : std::string();
    // The comparison is exact: "OK" is ok, "FILTERED" or no status is muted, and any other text is
    // bad.
    const char* status_class = status == "OK" ? "ok" : status == "FILTERED" || status.empty() ? "muted" : "bad";
    out += "<tr class=\"table-row\"><td>" + platform::EscapeHtml(name) + "</td>";
    out += "<td class=\"n\">" + (t && t->worker_slot > 0 ? std::to_string(t->worker_slot) : std::string()) + "</td>";
    // Prefers the copy's own count for copied tables and falls back to the verification's Oracle
    // rows.
    const std::string source_rows = t && t->copied ? std::to_string(t->source_rows) : v ? v->Get("anOracleRows") : "";
    out += "<td class=\"n\">" + platform::EscapeHtml(source_rows) + "</td>";
    out += "<td class=\"n\">" + platform::EscapeHtml(v ? v->Get("anTargetRows") : std::string()) + "</td>";
    // Prefers the verification's target column count and falls back to the copy's count when that
    // is positive.
    const std::string columns = v && !v->Get("anTargetColumns").empty() ? v->Get("anTargetColumns")
                                : t && t->columns > 0                   ? std::to_string(t->columns)
                                                                        : std::string();
    out += "<td class=\"n\">" + platform::EscapeHtml(columns) + "</td>";
    out += "<td class=\"" + std::string(status_class) + "\">" + (v ? platform::EscapeHtml(status) : "not verified") + "</td>";
    out += "<td class=\"n\">" + (t && t->copied ? Seconds(t->finish - t->start) : std::string()) + "</td>";

    std::string changed, failed;
    if (t) {
      // Not copied, a copy that ended with an error, refused rows and failed assignments all go to
      // Failures. Every other rule's changes go to Changed values.
      if (!t->copied)
        failed += "<li class=\"muted\">not copied" + (t->error.empty() ? "" : ": " + Masked(t->error)) + "</li>";
      if (t->copied && !t->error.empty()) failed += "<li>the copy ended: " + Masked(t->error) + "</li>";
      if (t->rows_dropped > 0) failed += "<li>" + std::to_string(t->rows_dropped) + " rows refused</li>";
      for (const ChangedValues& c : t->changes) {
        const std::string item = "<li>" + platform::EscapeHtml(c.column) + " <b>" + platform::EscapeHtml(c.rule) +
                                 "</b>: " + std::to_string(c.count) + " (" + Example(c);
        if (c.rule == ChangedValues::kAssignmentFailed) {
          failed += item + "; " + Masked(c.message) + ")</li>";
        } else {
          changed += item + ")</li>";
        }
      }
    }
    out += "<td>" + (changed.empty() ? std::string() : "<ul>" + changed + "</ul>") + "</td>";
    out += "<td>" + (failed.empty() ? std::string() : "<ul class=\"bad\">" + failed + "</ul>") + "</td></tr>";
  }
  out += "</table>";
}

void Verification(std::string& out, const VerificationReport& report) {
  // Without columns the whole section, heading included, is left out.
  if (report.columns.empty()) return;
  out += "<h2>Verification report</h2><table id=\"verification\"><tr>";
  for (const std::string& c : report.columns) out += "<th>" + platform::EscapeHtml(c) + "</th>";
  out += "</tr>";
  for (const auto& row : report.rows) {
    out += "<tr>";
    for (const std::string& cell : row) out += "<td>" + platform::EscapeHtml(cell) + "</td>";
    out += "</tr>";
  }
  out += "</table>";
}

}  // namespace

// Example: "MgrQARNETH_x.log" becomes "MgrQARNETH_x.html" in the same folder.
std::filesystem::path RunReportFileName(const std::filesystem::path& run_log) {
  std::filesystem::path name = run_log;
  return name.replace_extension(".html");
}

std::string RunReportHtml(const RunReportInput& run) {
  std::string out = platform::HtmlPageStart("Migration run " + platform::FormatLogTime(run.start));
  out += "<h1>" + platform::EscapeHtml(run.title) + "</h1>";
  // The end time is shown only once the finish has been set. The state is masked because it can
  // carry an error message.
  out += "<p>Run started " + platform::FormatLogTime(run.start) +
         (run.finish ? ", ended " + platform::FormatLogTime(*run.finish) : std::string()) +
         ": <span class=\"state\" id=\"run-state\">" + Masked(run.state) + "</span></p>";
  out += "<p>Run log: <code>" + platform::EscapeHtml(run.run_log.string()) + "</code>";
  if (!run.changes_file.empty())
    out += "<br>Changed values: <code>" + platform::EscapeHtml(run.changes_file.string()) + "</code>";
  out += "</p>";
  Steps(out, run);
  Tables(out, run);
  Chart(out, run.tables);
  Ranked(out, run.tables);
  Verification(out, run.verification);
  Settings(out, run);
  return out + platform::HtmlPageEnd();
}

}  // namespace app
