// The two long tables of the week page as finished HTML: the grid's rows
// (one a company, assignment and task, a cell a day) and the rows of the
// chart's figures (one a day, a cell a company). A week of many tasks has
// some 1,400 rows of ten cells; built as template data, each cell was a
// map of texts to make, render and free.
//
//   fragments.push_back({"GridRows", weekGridRows(grid)});   // {{{GridRows}}}, spliced in
//   fragments.push_back({.name = "GridRows",              // or written in place, in parts
//                        .write = [&](std::string& out, size_t& next) { return appendWeekGridRows(out, grid, next); }});
//
// The markup is that of the rows' place in templates/week_page.html, each
// text escaped as the templates escape it; rows are joined by newlines,
// without one after the last.
#pragma once

#include <string>

#include "reports/chart_svg.h"
#include "reports/week.h"

namespace brindlow {

std::string weekGridRows(const reports::WeekGrid& grid);
// The same rows onto the end of `out`, straight into a page, a part from
// row `next` on at each call (a Fragment's write: true once the last is
// written).
bool appendWeekGridRows(std::string& out, const reports::WeekGrid& grid, size_t& next);
std::string chartFigureRows(const reports::HoursChart& chart);

}  // namespace brindlow
