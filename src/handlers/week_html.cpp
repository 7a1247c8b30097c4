#include "handlers/week_html.h"

#include <fmt/format.h>

#include <algorithm>

#include "http/html_escape.h"

namespace brindlow {
namespace {

// As templateEscape (templates.h), onto the end of `out`.
void appendEscaped(std::string& out, const std::string& text) {
  http::appendEscapedHtmlWith(out, text, "&quot;", "&apos;");
}

template <typename Figure>  // exact::Decimal or exact::Ore
void appendCell(std::string& out, Figure figure) {
  out += "<td class=\"num\">";
  exact::appendPrinted(out, figure);
  out += "</td>";
}

// Rows written at a time: some 50 KB, about a chunk of a streamed answer.
constexpr size_t kRowsAPart = 64;

}  // namespace

bool appendWeekGridRows(std::string& out, const reports::WeekGrid& grid, size_t& next) {
  // The rows of one assignment follow each other: its two names are
  // escaped once, for its first row (of the part).
  const reports::WeekRow* previous = nullptr;
  std::string names;  // the previous row's, as written
  const size_t end = std::min(grid.rows.size(), next + kRowsAPart);
  for (; next < end; ++next) {
    const reports::WeekRow& row = grid.rows[next];
    if (next > 0) out += '\n';
    out += "<tr><td>";
    if (!previous || row.companyName != previous->companyName ||
        row.assignmentName != previous->assignmentName) {
      names.clear();
      appendEscaped(names, row.companyName);
      names += "</td><td>";
      appendEscaped(names, row.assignmentName);
    }
    previous = &row;
    out += names;
    out += "</td><th scope=\"row\">";
    appendEscaped(out, row.taskLabel);
    out += "</th>";
    for (const reports::HourSplit& h : row.days) {
      const bool unbilled = !h.unbilled.isZero();
      out += unbilled ? "<td class=\"num unbilled\">" : "<td class=\"num\">";
      // Empty for no time, so that a week of few sessions reads at a glance.
      if (!h.isZero()) exact::appendPrinted(out, h.hours());
      if (unbilled) {
        out += "<span class=\"unbilled-mark\" aria-hidden=\"true\">*</span>"
               "<span class=\"visually-hidden\"> (unbilled)</span>";
      }
      out += "</td>";
    }
    out += row.total.unbilled.isZero() ? "<td class=\"num\">" : "<td class=\"num unbilled\">";
    exact::appendPrinted(out, row.total.hours());
    out += "</td>";
    appendCell(out, row.charge.hours);
    appendCell(out, row.rate);
    appendCell(out, row.charge.amount);
    appendCell(out, row.charge.unbilledAmount);
    out += "</tr>";
  }
  return next >= grid.rows.size();
}

std::string weekGridRows(const reports::WeekGrid& grid) {
  std::string out;
  size_t next = 0;
  while (!appendWeekGridRows(out, grid, next)) {
  }
  return out;
}

std::string chartFigureRows(const reports::HoursChart& chart) {
  std::string out;
  out.reserve(chart.days.size() * (64 + chart.companies.size() * 32));
  for (const reports::ChartDay& day : chart.days) {
    if (!out.empty()) out += '\n';
    out += fmt::format("<tr><th scope=\"row\">{:02}-{:02}-{:04}</th>", day.date.day, day.date.month,
                       day.date.year);
    for (const exact::Decimal& h : day.byCompany) appendCell(out, h);
    appendCell(out, day.total);
    out += "</tr>";
  }
  return out;
}

}  // namespace brindlow
