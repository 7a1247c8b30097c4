/*
 * Finds the first field, in the order of the rules, whose submitted text cannot be accepted, and
 * words the reason for the user. formProblem makes the checks and sizeText spells out its byte
 * cap.
 */
#include "handlers/form_checks.h"

#include <fmt/format.h>

#include "http/readers.h"

namespace brindlow {
namespace {

// "64 KiB", "1 MiB", or the bytes when they are no whole number of either.
std::string sizeText(std::size_t bytes) {
  // The larger unit goes first, since whole MiB are whole KiB too: 65536 fails here and becomes
  // "64 KiB" below.
  if (bytes % (1024 * 1024) == 0) return fmt::format("{} MiB", bytes / (1024 * 1024));
  if (bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::string formProblem(const http::Form& form, std::initializer_list<FieldRule> fields,
                        std::size_t maxTextBytes) {
  for (const FieldRule& f : fields) {
    if (form.invalid(f.name)) return fmt::format("Invalid text in {}.", f.label);
    for (const std::string_view value : form.all(f.name)) {
      // A number field is not held to the byte cap.
      if (!f.tooLarge.empty()) {
        if (http::decimalTooLarge(value)) return std::string(f.tooLarge);
      } else if (maxTextBytes != 0 && value.size() > maxTextBytes) {
        return fmt::format("{} is too long (at most {}).", f.label, sizeText(maxTextBytes));
      }
    }
  }
  return {};
}

}  // namespace brindlow
