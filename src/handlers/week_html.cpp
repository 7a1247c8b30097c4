#include "handlers/week_html.h"

#include <fmt/format.h>

#include "http/html_escape.h"

namespace brindlow {
namespace {

// As templateEscape (templates.h), onto the end of `out`.
void appendEscaped(std::string& out, const std::string& text) {
  http::appendEscapedHtmlWith(out, text, "&quot;", "&apos;");
}

void appendCell(std::string& out, const std::string& figure) {
  out += "<td class=\"num\">";
  out += figure;
  out += "</td>";
}

}  // namespace

std::string weekGridRows(const reports::WeekGrid& grid) {
  std::string out;
  // Room for the longest rows: pages only ever written are never touched.
  out.reserve(grid.rows.size() * 1024);
  for (const reports::WeekRow& row : grid.rows) {
    if (!out.empty()) out += '\n';
    out += "<tr><td>";
    appendEscaped(out, row.companyName);
    out += "</td><td>";
    appendEscaped(out, row.assignmentName);
    out += "</td><th scope=\"row\">";
    appendEscaped(out, row.taskLabel);
    out += "</th>";
    for (const reports::HourSplit& h : row.days) {
      const bool unbilled = !h.unbilled.isZero();
      out += unbilled ? "<td class=\"num unbilled\">" : "<td class=\"num\">";
      // Empty for no time, so that a week of few sessions reads at a glance.
      if (!h.isZero()) out += exact::print(h.hours());
      if (unbilled) {
        out += "<span class=\"unbilled-mark\" aria-hidden=\"true\">*</span>"
               "<span class=\"visually-hidden\"> (unbilled)</span>";
      }
      out += "</td>";
    }
    out += row.total.unbilled.isZero() ? "<td class=\"num\">" : "<td class=\"num unbilled\">";
    out += exact::print(row.total.hours());
    out += "</td>";
    appendCell(out, exact::print(row.charge.hours));
    appendCell(out, exact::print(row.rate));
    appendCell(out, exact::print(row.charge.amount));
    appendCell(out, exact::print(row.charge.unbilledAmount));
    out += "</tr>";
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
    for (const exact::Decimal& h : day.byCompany) appendCell(out, exact::print(h));
    appendCell(out, exact::print(day.total));
    out += "</tr>";
  }
  return out;
}

}  // namespace brindlow
