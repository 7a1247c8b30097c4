// What the two halves of the invoice layout share: the colours and the
// body that follows the header.
#pragma once

#include <string>

#include "clock.h"
#include "invoice/invoice_pdf.h"
#include "invoice/pdf_writer.h"

namespace brindlow::invoice {

inline constexpr Rgb kAccent{68, 84, 106};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kRowColor{50, 50, 50};
inline constexpr Rgb kFooterColor{100, 100, 100};

// "05/03/2025" in the server's local zone.
std::string slashDate(const Time& t);

struct InvoiceFigures;

// The line table of `figures` (invoiceFigures(in)), the totals and the
// payment texts, from the current position down. Returns the total
// including VAT.
exact::Ore drawInvoiceBody(PdfWriter& pdf, const invoiceInput& in, const InvoiceFigures& figures);

}  // namespace brindlow::invoice
