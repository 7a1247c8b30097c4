// The checks a save makes on its form before it changes anything: a field
// sent with text the form reader could not take (a broken escape, invalid
// UTF-8, a control character other than tab, CR and LF), a text longer
// than its cap, a number with more than 12 digits before the point.
//
//   const std::string problem = formProblem(r.form, {
//       {"name", "Name"},
//       {"hourly_rate", "Hourly rate", "Rate is too large."},
//   });
//   if (!problem.empty()) return renderMainWith(w, 0, 0, "", problem);
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "http/form.h"

namespace brindlow {

// The cap on each text of an invoice (and of the sender details the
// invoice form starts from).
inline constexpr std::size_t kMaxInvoiceTextBytes = 64 * 1024;

struct FieldRule {
  std::string_view name;   // the field's name in the form
  std::string_view label;  // how the form names the field to the user
  // For a number field, its message when it is too large; empty for text.
  std::string_view tooLarge = {};
};

// The message for the first field, in the order given, whose values fail:
// "Invalid text in LABEL."; for a text when `maxTextBytes` is not 0,
// "LABEL is too long (at most 64 KiB)." (the cap as given); for a number,
// its own too-large message. Empty text when every field passes. Every
// value of a repeated field is checked.
std::string formProblem(const http::Form& form, std::initializer_list<FieldRule> fields,
                        std::size_t maxTextBytes = 0);

}  // namespace brindlow
