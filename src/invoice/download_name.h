// The file name of the invoice download and its quoting for the
// Content-Disposition header.
//
//   downloadFileName("2025-03-05_1", "Web shop – fase 2")
//       == "faktura_2025-03-05_1_Web_shop__fase_2.pdf"
//   quoted("a\"b\n") == "\"a\\\"b\\n\""
#pragma once

#include <string>
#include <string_view>

namespace brindlow::invoice {

// Keeps ASCII letters, digits, '-' and '_', turns spaces into '_' and drops
// every other character.
std::string sanitize(std::string_view name);

// "faktura_%s_%s.pdf" of the invoice number as entered and the sanitized
// assignment name.
std::string downloadFileName(std::string_view invoiceNumber, std::string_view assignmentName);

// The text between double quotes, with a backslash before '"' and '\\';
// control and other non-printable characters as escapes (\n, \t, \x01,
// \u00a0, \U000e0001), bytes that are not UTF-8 as \xNN; printable
// characters beyond ASCII stay as they are.
std::string quoted(std::string_view text);

}  // namespace brindlow::invoice
