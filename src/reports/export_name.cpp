/*
 * Makes the names exports are saved under. The range helpers give texts fit for the middle part,
 * and exportFileName cleans each part by itself before joining, because the '.' ahead of the
 * extension would not survive sanitize if the whole name went through it.
 */
#include "reports/export_name.h"

#include <fmt/format.h>

#include "invoice/download_name.h"

namespace brindlow::reports {

std::string exportFileName(std::string_view kind, std::string_view range, std::string_view extension) {
  // The invoice's name leads with what the file is ("faktura_"); these hold hours.
  std::string name = "hours";
  for (std::string_view part : {kind, range}) {
    const std::string safe = invoice::sanitize(part);
    if (!safe.empty()) name += "_" + safe;
  }
  const std::string ext = invoice::sanitize(extension);
  if (!ext.empty()) name += "." + ext;
  return name;
}

std::string dateRangeText(CalendarDate first, CalendarDate last) {
  if (first == last) return isoDateText(first);
  return isoDateText(first) + "_" + isoDateText(last);
}

std::string isoWeekText(IsoWeek w) { return fmt::format("{:04}-W{:02}", w.year, w.week); }

}  // namespace brindlow::reports
