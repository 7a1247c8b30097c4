// The invoice PDF read back with pdftotext -bbox: where every block lands
// (in mm from the top-left corner, within 0.2 mm) and what it prints.
#include "invoice/invoice_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "exact_figures.h"
#include "invoice/invoice_lines.h"
#include "invoice/pdf_writer.h"
#include "pdf_probe.h"

namespace brindlow::invoice {
namespace {

using repository::WorkSession;
using testing::PdfProbe;
using testing::PdfWord;

constexpr double kTol = 0.2;
// Text stands this far inside its cell, so a right-aligned text in a cell ending at 200 ends at
// 200 - kMargin.
constexpr double kMargin = PdfWriter::kCellMargin;

// Has no lines, comment, recipient details, VAT number or bank lines, so a test adds just what it
// checks and the rest of the page keeps its base positions. The due date is 13/03/2025, eight days
// after the invoice date.
invoiceInput sampleInput() {
  invoiceInput in;
  in.InvoiceNumber = "2025-03-05_1";
  in.Date = fromLocal(2025, 3, 5, 10, 30, 0);
  in.DueDays = 8;
  in.DueDate = in.Date.addCalendarDays(8);
  in.MVGPercent = exact::dec("25");
  in.FromName = "Brindlow";
  in.FromAddress = "Gøta 1";
  in.Company.Name = "Acme";
  in.HourlyRate = exact::dec("100");
  return in;
}

// A session with an end time, which is what makes it billable here. EndTime is cut to whole
// minutes while DurationMinutes keeps the fraction, so the two agree only for whole minutes.
WorkSession finished(int64_t taskID, const std::string& desc, double minutes) {
  WorkSession s;
  s.TaskID = taskID;
  s.TaskDescription = desc;
  s.StartTime = fromLocal(2025, 3, 1, 9, 0, 0);
  s.EndTime = s.StartTime.add(std::chrono::minutes(static_cast<int>(minutes)));
  s.DurationMinutes = minutes;
  return s;
}

// Quantity and price are passed as text and parsed exactly, so a price such as 12.345 never goes
// through a double. The unit comes last here, unlike its place in the struct.
ExtraLine extra(std::string desc, std::string_view qty, std::string_view price,
                std::string unit = "stk") {
  return {.Description = std::move(desc), .Quantity = exact::dec(qty), .Unit = std::move(unit),
          .UnitPrice = exact::dec(price)};
}

struct Made {
  PdfProbe probe;
  exact::Ore total;
};

// Generates the invoice, fails the test if that reports an error or qpdf rejects the bytes, and
// returns the page contents for the caller to measure. The checks are EXPECT because ASSERT needs
// a function returning void, so the probing goes on even after a failure.
Made make(const invoiceInput& in) {
  const auto [bytes, total, err] = generateInvoicePDF(in);
  EXPECT_FALSE(err) << err.text();
  PdfProbe probe = testing::probePdf(bytes);
  EXPECT_TRUE(probe.qpdfOk) << probe.qpdfOutput;
  return {std::move(probe), total};
}

// The y of the first full-width body rule (10 to 200) at or after `from`.
double bodyRuleAt(const PdfProbe& p, int page, double from) {
  // The ends and the 0.6 width together leave out the thinner footer rule and the totals rules,
  // which start at 130. The first match in the probe's order wins, so from picks the rule: with
  // rules at 76 and 84, from 0 gives 76 and from 80 gives 84.
  for (const auto& r : p.rules) {
    if (r.page == page && r.y1 >= from - kTol && std::abs(r.x1 - 10) < kTol &&
        std::abs(r.x2 - 200) < kTol && std::abs(r.width - 0.6) < 0.01) {
      return r.y1;
    }
  }
  ADD_FAILURE() << "no body rule on page " << page << " from y " << from;
  // No rule has a negative y, so the caller's own comparison fails as well.
  return -1;
}

// No two words of a page share any ink: their boxes (ascent to descent)
// do not intersect. Touching words, as a space apart, are fine.
void expectNoOverlaps(const PdfProbe& p) {
  // Slack in mm for boxes that meet edge to edge after rounding.
  constexpr double kTouch = 0.05;
  for (std::size_t i = 0; i < p.words.size(); ++i) {
    const PdfWord& a = p.words[i];
    // Stops at the first word of another page, which relies on the probe listing a page's words
    // together. It also keeps the pair count to the square of one page's words rather than the
    // whole document's.
    for (std::size_t j = i + 1; j < p.words.size() && p.words[j].page == a.page; ++j) {
      const PdfWord& b = p.words[j];
      // Two boxes are apart as soon as one ends before the other begins on either axis.
      const bool apart = a.xMax <= b.xMin + kTouch || b.xMax <= a.xMin + kTouch ||
                         a.yMax <= b.yMin + kTouch || b.yMax <= a.yMin + kTouch;
      EXPECT_TRUE(apart) << "page " << a.page << ": \"" << a.text << "\" [" << a.xMin << ", "
                         << a.yMin << ", " << a.xMax << ", " << a.yMax << "] overlaps \"" << b.text
                         << "\" [" << b.xMin << ", " << b.yMin << ", " << b.xMax << ", " << b.yMax
                         << "]";
    }
  }
}

// Every word stands between the side margins, and either above the break
// line (the body) or in the footer below 277.
void expectWithinMargins(const PdfProbe& p) {
  for (const PdfWord& w : p.words) {
    EXPECT_GE(w.xMin, 10 - kTol) << w.text << " on page " << w.page;
    EXPECT_LE(w.xMax, 200 + kTol) << w.text << " on page " << w.page;
    // The 10 mm between 267 and 277 must stay empty: a word reaching into it fails both halves.
    EXPECT_TRUE(w.yMax <= 267.0001 + kTol || w.yMin >= 277.0001)
        << w.text << " on page " << w.page << " at y " << w.yMin << " to " << w.yMax;
    EXPECT_LE(w.yMax, PdfWriter::kPageHeight - 5) << w.text;
  }
}

// The words of page 1 whose boxes lie within [x0, x1] x [y0, y1], joined.
std::string wordsWithin(const PdfProbe& p, double x0, double y0, double x1, double y1) {
  // Joined without separators, so a number broken over several lines reads as one string again. A
  // word only partly inside the box is left out.
  std::string joined;
  for (const PdfWord& w : p.words) {
    if (w.page == 1 && w.xMin >= x0 && w.xMax <= x1 && w.yMin >= y0 && w.yMax <= y1) joined += w.text;
  }
  return joined;
}

TEST(InvoicePdf, HeaderWithoutRecipientLinesOrComment) {
  invoiceInput in = sampleInput();
  in.ExtraLines = {extra("Hosting", "1", "250")};
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  ASSERT_EQ(p.pages, 1);

  // The letterhead is right-aligned, so its right end is checked rather than its left.
  const PdfWord letterhead = p.first("Brindlow");
  EXPECT_NEAR(letterhead.cellTop(10), 20, kTol);
  EXPECT_NEAR(letterhead.fontSizePt(), 20, 0.05);
  EXPECT_NEAR(letterhead.xMax, 200 - kMargin, kTol);

  EXPECT_NEAR(p.first("Acme").cellTop(5), 35, kTol);
  EXPECT_NEAR(p.first("Acme").xMin, 10 + kMargin, kTol);

  // The date has its own cell starting at 22, 12 mm right of its label's cell.
  const PdfWord dato = p.first("Dato:"), date = p.first("05/03/2025");
  EXPECT_NEAR(dato.cellTop(5), 50, kTol);
  EXPECT_NEAR(dato.xMin, 10 + kMargin, kTol);
  EXPECT_NEAR(date.cellTop(5), 50, kTol);
  EXPECT_NEAR(date.xMin, 22 + kMargin, kTol);
  const PdfWord label = p.first("Fakturanr."), number = p.first("2025-03-05_1");
  EXPECT_NEAR(label.cellTop(5), 50, kTol);
  EXPECT_GT(label.xMin, 140);
  EXPECT_LT(label.xMax, 170 - kMargin - 3);  // four spaces stand after the point
  EXPECT_NEAR(number.cellTop(5), 50, kTol);
  // The number's cell ends at 190, 10 mm short of the right margin where the letterhead and the
  // amounts end.
  EXPECT_NEAR(number.xMax, 190 - kMargin, kTol);

  const PdfWord title = p.first("Faktura");
  EXPECT_NEAR(title.cellTop(8), 66, kTol);
  EXPECT_NEAR(title.fontSizePt(), 16, 0.05);

  // The table head is a 7 mm cell between two rules: rule at 76, headings from 77 to 84, rule at
  // 84, and the first row 1 mm below it at 85.
  EXPECT_NEAR(bodyRuleAt(p, 1, 0), 76, kTol);
  EXPECT_NEAR(p.first("Lýsing").cellTop(7), 77, kTol);
  EXPECT_NEAR(p.first("Upphædd").xMax, 200 - kMargin, kTol);
  EXPECT_NEAR(bodyRuleAt(p, 1, 80), 84, kTol);
  EXPECT_NEAR(p.first("Hosting").cellTop(7), 85, kTol);
}

// Address, email and phone take a 5 mm line each and an empty one takes no space, so the lines
// present close up under the name.
TEST(InvoicePdf, EachRecipientLineMovesEverythingBelowByFive) {
  struct Case {
    const char *address, *email, *phone;
    // How many of the three texts are not empty.
    int lines;
  };
  constexpr Case kCases[] = {
      {"", "", "", 0},
      {"Vegur 2", "", "", 1},
      {"", "post@acme.fo", "", 1},
      {"Vegur 2", "", "+298 123456", 2},
      {"Vegur 2", "post@acme.fo", "+298 123456", 3},  // meta row at 65
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines);
    invoiceInput in = sampleInput();
    in.Company.Address = c.address;
    in.Company.ContactEmail = c.email;
    in.Company.ContactPhone = c.phone;
    in.ExtraLines = {extra("Hosting", "1", "250")};
    const Made m = make(in);
    const double shift = 5.0 * c.lines;
    // The first line stands right under the company name, whose 5 mm cell starts at 35.
    double lineY = 40;
    // In printing order. With an address and a phone but no email, Vegur is expected at 40 and the
    // phone at 45, with no gap between.
    for (const char* word : {"Vegur", "post@acme.fo", "+298"}) {
      const auto found = m.probe.find(word);
      if (found.empty()) continue;
      EXPECT_NEAR(found[0].cellTop(5), lineY, kTol) << word;
      EXPECT_NEAR(found[0].fontSizePt(), 10, 0.05);
      lineY += 5;
    }
    EXPECT_NEAR(m.probe.first("Dato:").cellTop(5), 50 + shift, kTol);
    EXPECT_NEAR(m.probe.first("Faktura").cellTop(8), 66 + shift, kTol);
    EXPECT_NEAR(bodyRuleAt(m.probe, 1, 0), 76 + shift, kTol);
    EXPECT_NEAR(m.probe.first("Hosting").cellTop(7), 85 + shift, kTol);
  }
}

// The comment starts at 56 and its two lines end at 66, with the title 10 mm further down at 76.
// The closing line break adds no third line, or the title would stand at 81.
TEST(InvoicePdf, CommentLinesMoveEverythingBelow) {
  invoiceInput in = sampleInput();
  in.Comment = "First line\r\nSecond line\r\n";  // as a browser textarea sends it
  const Made m = make(in);
  EXPECT_NEAR(m.probe.first("First").cellTop(5), 56, kTol);
  EXPECT_NEAR(m.probe.first("Second").cellTop(5), 61, kTol);
  EXPECT_NEAR(m.probe.first("Faktura").cellTop(8), 76, kTol);
  EXPECT_NEAR(bodyRuleAt(m.probe, 1, 0), 86, kTol);
}

TEST(InvoicePdf, RowsContinueOnTheNextPageUnderARepeatedHead) {
  invoiceInput in = sampleInput();
  in.FromVAT = "654321";
  for (int i = 1; i <= 27; ++i) in.ExtraLines.push_back(extra("row" + std::to_string(i), "1", "10"));
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  ASSERT_EQ(p.pages, 2);
  // Row 26 starts at 85 + 7 × 25 = 260 and ends at 267, exactly on the break line. Row 27 would
  // end at 274, so it is the first to move.
  for (int i = 1; i <= 26; ++i) {
    const PdfWord row = p.first("row" + std::to_string(i));
    EXPECT_EQ(row.page, 1) << i;
    EXPECT_NEAR(row.cellTop(7), 85 + 7 * (i - 1), kTol) << i;
  }
  // Page 2: the head's rules at 15 and 23, its headings between, then the
  // row that did not fit.
  EXPECT_NEAR(bodyRuleAt(p, 2, 0), 15, kTol);
  // Searching from 16 passes the rule at 15 and finds the one that closes the head.
  EXPECT_NEAR(bodyRuleAt(p, 2, 16), 23, kTol);
  const auto heads = p.find("Lýsing");
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[1].page, 2);
  EXPECT_NEAR(heads[1].cellTop(7), 16, kTol);
  const PdfWord row27 = p.first("row27");
  EXPECT_EQ(row27.page, 2);
  EXPECT_NEAR(row27.cellTop(7), 24, kTol);
  // The whole row moved: its amount stands beside it on page 2.
  const auto amounts = p.find("10.00");
  ASSERT_FALSE(amounts.empty());
  // The unit price prints as 10.00 too, so the right edge is what tells the amount from it: the
  // price column ends at 155, the amount column at 200.
  EXPECT_TRUE(std::any_of(amounts.begin(), amounts.end(), [](const PdfWord& w) {
    return w.page == 2 && std::abs(w.cellTop(7) - 24) < kTol && std::abs(w.xMax - (200 - kMargin)) < kTol;
  }));

  // The footer on both pages, the last one included, with its page number.
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    // The sender's address is printed only in the footer, so counting it counts footers.
    int footers = 0;
    for (const PdfWord& w : p.words) {
      if (w.page != page) continue;
      if (w.text == "Gøta") {
        ++footers;
        EXPECT_NEAR(w.cellTop(4), 279.0001, kTol);
        EXPECT_NEAR(w.fontSizePt(), 8, 0.05);
      }
      // The VAT line is there because FromVAT is set. Footer lines are 4 mm apart: 279, 283, 287.
      if (w.text == "V-tal:") {
        EXPECT_NEAR(w.cellTop(4), 283.0001, kTol);
      }
      if (w.text == "Síða") {
        EXPECT_NEAR(w.cellTop(4), 287.0001, kTol);
      }
    }
    EXPECT_EQ(footers, 1);
    EXPECT_NE(p.pageText(page).find("Síða " + std::to_string(page) + " av 2"), std::string::npos)
        << p.pageText(page);
    // The footer rule is 0.2 wide, against 0.6 for the rules of the table.
    EXPECT_TRUE(std::any_of(p.rules.begin(), p.rules.end(), [page](const auto& r) {
      return r.page == page && std::abs(r.y1 - 277.0001) < kTol && std::abs(r.width - 0.2) < 0.01;
    }));
  }
}

// With no VAT number or other contact detail the second footer line is left out, and name and
// address share the first, parted by a slash.
TEST(InvoicePdf, FooterHasOneLineWithoutContactDetails) {
  const Made m = make(sampleInput());
  EXPECT_TRUE(m.probe.find("V-tal:").empty());
  EXPECT_NEAR(m.probe.first("Gøta").cellTop(4), 279.0001, kTol);
  const std::string text = m.probe.pageText(1);
  EXPECT_NE(text.find("Brindlow / Gøta 1"), std::string::npos) << text;
}

// Each line is its printed quantity times its printed price, and the
// totals are sums of what is printed: 0.33 × 100.00 = 33.00 three times,
// 99.00, 25% of it 24.75, 123.75.
TEST(InvoicePdf, AmountsAreThePrintedFiguresAndEndAtTheRightEdge) {
  invoiceInput in = sampleInput();
  // Twenty minutes are 0.3333 hours, printed as 0.33. Billing the unrounded hours would make the
  // three tasks 100.00 and the total 125.00 instead of 123.75.
  in.Billed = finishedTime({finished(1, "1 - Design", 20), finished(2, "2 - Build", 20),
                            finished(3, "3 - Test", 20)});
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  EXPECT_EQ(p.find("0.33").size(), 3u);
  const auto lineAmounts = p.find("33.00");
  ASSERT_EQ(lineAmounts.size(), 3u);
  for (const PdfWord& w : lineAmounts) EXPECT_NEAR(w.xMax, 200 - kMargin, kTol);
  // A subtotal summed from unrounded hours would show up here as a fourth 100.00.
  EXPECT_EQ(p.find("100.00").size(), 3u);  // the three rates
  EXPECT_EQ(p.find("99.00").size(), 1u);   // the subtotal
  const PdfWord total = p.first("123.75");
  EXPECT_NEAR(total.xMax, 200 - kMargin, kTol);
  EXPECT_NEAR(p.first("24.75").xMax, 200 - kMargin, kTol);
  // The returned total is in øre and must equal the printed one, 99.00 + 24.75.
  EXPECT_EQ(m.total, exact::Ore{12375});
  EXPECT_NEAR(p.first("Design").xMin, 10 + kMargin, kTol);
  EXPECT_NEAR(p.first("tímar").xMin, 110 + kMargin + 0.9, 0.5);  // after a space
}

// The order of the rows and the name of each task come from the first billed session of that task.
// Later sessions add only their minutes.
TEST(InvoicePdf, SessionsAreGroupedByTaskInTheOrderFirstMet) {
  invoiceInput in = sampleInput();
  WorkSession running;
  // Stands first in the list, so a running session that was billed by mistake would take the first
  // row and shift the others.
  running.TaskID = 9;
  running.TaskDescription = "9 - Running";
  in.Billed = finishedTime({running,  // no end time: not billed
                            finished(2, "2 - Newest name", 30), finished(1, "1 - Alpha", 60),
                            finished(2, "2 - Older name", 90)});
  in.ExtraLines = {extra("Licence", "2", "50")};
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  EXPECT_TRUE(p.find("Running").empty());
  // Task 2 keeps the name of its first session, though the 90 minutes of the other one are
  // counted.
  EXPECT_TRUE(p.find("Older").empty());
  const PdfWord first = p.first("Newest"), second = p.first("Alpha"), third = p.first("Licence");
  // Rows are 7 mm apart, tasks first and extra lines after them.
  EXPECT_NEAR(first.cellTop(7), 85, kTol);
  EXPECT_NEAR(second.cellTop(7), 92, kTol);
  EXPECT_NEAR(third.cellTop(7), 99, kTol);
  EXPECT_EQ(p.find("2.00").size(), 2u);   // task 2: 120 minutes; and the licence quantity
  EXPECT_EQ(p.find("200.00").size(), 1u);  // task 2's amount
  EXPECT_EQ(m.total, exact::Ore{50000});  // (200 + 100 + 100) × 1.25
}

TEST(InvoicePdf, ANegativeExtraLineLowersTheSubtotal) {
  invoiceInput in = sampleInput();
  // With no VAT the total equals the subtotal: 3 × 100 - 100 = 200.00, or 20000 øre.
  in.MVGPercent = exact::dec("0");
  in.ExtraLines = {extra("Work", "3", "100"), extra("Discount", "1", "-100")};
  const Made m = make(in);
  EXPECT_EQ(m.probe.find("-100.00").size(), 2u);  // unit price and amount
  EXPECT_NEAR(m.probe.first("200.00").xMax, 200 - kMargin, kTol);
  EXPECT_EQ(m.probe.find("0%").size(), 1u);
  EXPECT_EQ(m.total, exact::Ore{20000});
}

// The percentage keeps its single decimal while the amounts get two: 12.5% of 100.00 is 12.50, and
// the total is 112.50.
TEST(InvoicePdf, VatLabelShowsThePercentageAsTyped) {
  invoiceInput in = sampleInput();
  in.MVGPercent = exact::dec("12.5");
  in.ExtraLines = {extra("Work", "1", "100")};
  const Made m = make(in);
  const PdfWord label = m.probe.first("12.5%");
  // The totals block starts at 130, under the right part of the table.
  EXPECT_NEAR(label.xMin, 130 + kMargin, kTol);
  // Finding it once relies on find matching whole words, since 112.50 contains the same digits.
  EXPECT_EQ(m.probe.find("12.50").size(), 1u);
  EXPECT_EQ(m.probe.find("112.50").size(), 1u);
  EXPECT_EQ(m.total, exact::Ore{11250});
}

TEST(InvoicePdf, EmptyTableShowsItsHeadAndZeroTotals) {
  const Made m = make(sampleInput());
  const PdfProbe& p = m.probe;
  // Subtotal, VAT and total, each printed even when nothing is billed.
  EXPECT_EQ(p.find("0.00").size(), 3u);
  // Totals under an empty table: rule at 90, rows at 91 and 97, rule at 103,
  // total at 104, closing rule at 110; payment terms 20 below.
  const PdfWord uttan = p.first("uttan");
  EXPECT_NEAR(uttan.cellTop(6), 91, kTol);
  const PdfWord vid = p.first("við");
  EXPECT_NEAR(vid.cellTop(6), 104, kTol);
  EXPECT_NEAR(p.first("Í").xMin, 130 + kMargin, kTol);
  // Counts the rules spanning the totals block only, from 130 to 200. The table's rules start at
  // 10 and do not match.
  int shortRules = 0;
  for (const auto& r : p.rules) {
    if (std::abs(r.x1 - 130) < kTol && std::abs(r.x2 - 200) < kTol) {
      EXPECT_TRUE(std::abs(r.y1 - 90) < kTol || std::abs(r.y1 - 103) < kTol ||
                  std::abs(r.y1 - 110) < kTol)
          << r.y1;
      ++shortRules;
    }
  }
  EXPECT_EQ(shortRules, 3);
  // The closing rule at 110 plus the 20 mm gap.
  EXPECT_NEAR(p.first("Gjaldstreytir:").cellTop(5), 130, kTol);
  EXPECT_NEAR(p.first("Biði").cellTop(5), 138, kTol);  // no bank details: 8 below
  EXPECT_TRUE(p.find("bankakontu:").empty());
  EXPECT_EQ(m.total, exact::Ore{0});
}

// Bank lines stand 5 mm apart under a heading line at 138, and the texts after them move down with
// each line.
TEST(InvoicePdf, PaymentTextsWithBankLines) {
  invoiceInput in = sampleInput();
  // Unlike in the comment, a closing line break counts here: the three lines end at 158 and the
  // empty one at 163.
  in.BankInfo = "Bank Nord\r\nReg 6460\r\nKonto 1234567\r\n";
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  const std::string text = p.pageText(1);
  // The due date is the invoice date, 05/03/2025, plus the eight days named in the same sentence.
  EXPECT_NE(text.find("Gjaldstreytir: Netto 8 dagar - Fellir á dato 13/03/2025"), std::string::npos)
      << text;
  EXPECT_NEAR(p.first("Upphæddin").cellTop(5), 138, kTol);
  EXPECT_NEAR(p.first("Nord").cellTop(5), 143, kTol);
  EXPECT_NEAR(p.first("6460").cellTop(5), 148, kTol);
  EXPECT_NEAR(p.first("1234567").cellTop(5), 153, kTol);
  // The trailing break adds an empty 5 mm line before the reference.
  EXPECT_NEAR(p.first("Biði").cellTop(5), 163, kTol);
  EXPECT_NE(text.find("Biði verður um Fakturanr. 2025-03-05_1 við flytingini"), std::string::npos);
  // The interest text follows 8 mm below the reference, the same gap as between the payment terms
  // and the reference when there are no bank lines.
  EXPECT_NEAR(p.first("Verður").cellTop(5), 171, kTol);
  EXPECT_NE(text.find("renta tilskriva á 0,70%, umframt eitt gjald uppá 100,00 DKK"),
            std::string::npos);
  EXPECT_NEAR(p.first("Verður").fontSizePt(), 9, 0.05);
}

// Up to 45 bytes are printed whole. Longer texts are cut to 42 bytes and get three dots, so the
// result is 45 bytes at most, and the number before a task's name does not count.
TEST(InvoicePdf, DescriptionsAreShortenedWithoutSplittingACharacter) {
  invoiceInput in = sampleInput();
  const std::string a41(41, 'a');
  // Byte 42 is the first half of the two-byte ø, so the cut moves back to 41 bytes and drops the
  // whole letter.
  in.Billed = finishedTime({finished(1, "1 - " + a41 + "øbbb", 60)});  // 46 bytes after the number
  in.ExtraLines = {extra(std::string(45, 'c'), "1", "1"), extra(std::string(46, 'd'), "1", "1")};
  const Made m = make(in);
  EXPECT_EQ(m.probe.find(a41 + "...").size(), 1u);
  // Exactly at the limit, so it is not shortened, while the 46 bytes of d lose four letters to
  // make room for the dots.
  EXPECT_EQ(m.probe.find(std::string(45, 'c')).size(), 1u);
  EXPECT_EQ(m.probe.find(std::string(42, 'd') + "...").size(), 1u);
}

// Each character without a place in Windows-1252 becomes one dot, not one per UTF-8 byte. The euro
// sign and the letters æ and ð do have a place there and print as they are.
TEST(InvoicePdf, TextsWindows1252LacksPrintAsDots) {
  invoiceInput in = sampleInput();
  in.Company.Name = "Ωμέγα";
  in.FromName = "Jógvan Ræð";
  in.ExtraLines = {extra("Москва €", "1", "1")};
  const Made m = make(in);
  // The five Greek letters. The six Cyrillic ones give six dots, which is another word and is not
  // counted.
  EXPECT_EQ(m.probe.find(".....").size(), 1u);
  EXPECT_EQ(m.probe.find("Ræð").size(), 2u);  // letterhead and footer
  EXPECT_EQ(m.probe.find("€").size(), 1u);
}

// One, two and many pages: every page starts its table with the head and
// ends with "Síða N av M", N its own number and M the page count; every
// row is printed once; nothing overlaps or leaves the margins.
TEST(InvoicePdf, EveryPageHasTheTableHeadAndItsPageNumber) {
  struct Case {
    int rows;
    int leastPages;
  };
  // The first page holds 26 rows, from 85 to 267, and a later page 34, from 24 to 262. After 29
  // pages 26 + 28 × 34 = 978 rows are placed, so 1000 rows need at least 30.
  constexpr Case kCases[] = {{0, 1}, {27, 2}, {1000, 30}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rows);
    invoiceInput in = sampleInput();
    in.FromVAT = "654321";
    in.BankInfo = "Bank Nord\nReg 6460\nKonto 1234567";
    for (int i = 1; i <= c.rows; ++i) in.ExtraLines.push_back(extra("row" + std::to_string(i), "1", "10"));
    const Made m = make(in);
    const PdfProbe& p = m.probe;
    ASSERT_GE(p.pages, c.leastPages);
    // The exact page count is checked only for the empty table. With more rows the totals and
    // payment texts may need a page of their own.
    if (c.rows < 27) {
      EXPECT_EQ(p.pages, c.leastPages);
    }
    for (int page = 1; page <= p.pages; ++page) {
      SCOPED_TRACE(page);
      const std::string text = p.pageText(page);
      // The head: each heading once, all on one line, above every row.
      double headTop = -1, headBottom = -1;
      // Looked up word by word, so a heading of two words appears as two entries. The rows print
      // their unit as stk, without capital or point, and so do not count as a heading.
      for (const char* heading : {"Lýsing", "Nøgd", "Eind", "Stk.", "prísur", "Upphædd"}) {
        std::vector<PdfWord> here;
        for (const PdfWord& w : p.find(heading)) {
          if (w.page == page) here.push_back(w);
        }
        ASSERT_EQ(here.size(), 1u) << heading << ": " << text;
        // The first heading sets the line that the remaining ones are compared with.
        if (headTop < 0) headTop = here[0].cellTop(7), headBottom = here[0].yMax;
        EXPECT_NEAR(here[0].cellTop(7), headTop, kTol) << heading;
      }
      for (const PdfWord& w : p.words) {
        // True for words beginning with "row", which are the descriptions made above.
        if (w.page == page && w.text.rfind("row", 0) == 0) {
          EXPECT_GT(w.yMin, headBottom) << w.text;
        }
      }
      const std::string number = "Síða " + std::to_string(page) + " av " + std::to_string(p.pages);
      EXPECT_NE(text.find(number), std::string::npos) << text;
      // Together with the search above this leaves one page number per page.
      EXPECT_EQ(p.find("Síða").size(), static_cast<std::size_t>(p.pages));
    }
    // Whole-word matching matters here too: row1 must not be found in row10.
    for (int i = 1; i <= c.rows; ++i) EXPECT_EQ(p.find("row" + std::to_string(i)).size(), 1u) << i;
    // Each row adds 10.00 and 25% of it, 12.50 or 1250 øre.
    EXPECT_EQ(m.total, exact::Ore{c.rows * 1250});
    expectNoOverlaps(p);
    expectWithinMargins(p);
  }
}

// Values beside their labels, and texts in boxes of a fixed width, at
// lengths from just too wide to absurd: nothing overlaps, nothing leaves
// the margins.
TEST(InvoicePdf, LongValuesNeverOverlapTheirLabels) {
  // Forty words with spaces between them, so this text can wrap at a space. The runs of a single
  // digit below cannot and have to be broken inside the word.
  const std::string longWords = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "Longword" + std::to_string(i) + " ";
    return s;
  }();
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas below capture nothing and are handed the long text as
    // an argument.
    void (*apply)(invoiceInput&, const std::string&);
  };
  const Case kCases[] = {
      {"number just over its cell", [](invoiceInput& in, const std::string&) { in.InvoiceNumber = "2026-12-20_1234567"; }},
      {"number of 40", [](invoiceInput& in, const std::string&) { in.InvoiceNumber = std::string(30, '7') + "2026-12-20"; }},
      {"number of 300", [](invoiceInput& in, const std::string&) { in.InvoiceNumber = std::string(300, '8'); }},
      {"number of 100000", [](invoiceInput& in, const std::string&) { in.InvoiceNumber = std::string(100000, '9'); }},
      {"number with spaces", [](invoiceInput& in, const std::string& w) { in.InvoiceNumber = w; }},
      {"period", [](invoiceInput& in, const std::string& w) { in.period = w; }},
      {"sender", [](invoiceInput& in, const std::string& w) { in.FromName = w; in.FromAddress = w; in.FromWeb = w; }},
      {"client", [](invoiceInput& in, const std::string& w) { in.Company.Name = w; in.Company.Address = w + "\r\n" + w; }},
      {"bank", [](invoiceInput& in, const std::string& w) { in.BankInfo = w; }},
      {"credit note", [](invoiceInput& in, const std::string& w) { in.creditNote = creditNoteRef{w, w}; }},
      {"table cells", [](invoiceInput& in, const std::string& w) {
         // Forty-five letters is the longest description printed without shortening, and W is a
         // wide one. The figures beside it are the largest the form takes, with four decimals, and
         // the unit is far wider than its column.
         in.ExtraLines = {extra(std::string(45, 'W'), "999999999999.9999", "-999999999999.9999", w)};
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    invoiceInput in = sampleInput();
    in.FromVAT = "654321";
    in.period = "01-12-2026 – 19-12-2026";
    in.ExtraLines = {extra("Hosting", "1", "250")};
    // Applied last, so a case replaces the usual values set above.
    c.apply(in, longWords);
    const Made m = make(in);
    expectNoOverlaps(m.probe);
    expectWithinMargins(m.probe);
    const PdfWord label = m.probe.first("Fakturanr.");
    // However long the number is, its label stays on the right of the date and never runs into it.
    EXPECT_GT(label.xMin, m.probe.first("05/03/2025").xMax);
  }
}

// The number beside its label is printed whole as long as it fits in four
// lines, and ends where its cell ends.
TEST(InvoicePdf, ALongNumberIsPrintedWholeRightOfItsLabel) {
  // From a number that fits on one line to one of 62 characters that has to be broken.
  for (const std::string& number : {std::string("2026-12-20_1"), std::string("2026-12-20_12345678"), std::string(60, '7') + "_1"}) {
    SCOPED_TRACE(number);
    invoiceInput in = sampleInput();
    in.InvoiceNumber = number;
    const Made m = make(in);
    const PdfWord label = m.probe.first("Fakturanr.");
    // Looser than elsewhere, since the label may stand slightly off its usual 50 beside a long
    // number.
    EXPECT_NEAR(label.cellTop(5), 50, 1.5);
    // The box starts where the label ends, so the joined words must be the number alone, with no
    // character lost or repeated where it breaks.
    EXPECT_EQ(wordsWithin(m.probe, label.xMax, 48, 200, 70), number);
    // The furthest right end among the number's lines, which must meet the end of its cell at 190.
    double right = 0;
    for (const PdfWord& w : m.probe.words) {
      if (w.page == 1 && w.xMin > label.xMax && w.yMin > 48 && w.yMax < 70) right = std::max(right, w.xMax);
    }
    EXPECT_NEAR(right, 190 - kMargin, kTol);
  }
}

// The period row stands 6 mm below the date at 50, and the comment 6 mm below that. The title
// moves from 66 to 77: 6 for the period and 5 for the one comment line.
TEST(InvoicePdf, PeriodStandsUnderTheDateAndMovesTheRestDown) {
  invoiceInput in = sampleInput();
  in.period = "01-12-2026 – 19-12-2026";
  in.Comment = "Thanks";
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  const PdfWord label = p.first("Tíðarskeið:"), from = p.first("01-12-2026");
  EXPECT_NEAR(label.cellTop(5), 56, kTol);
  EXPECT_NEAR(label.xMin, 10 + kMargin, kTol);
  EXPECT_NEAR(from.cellTop(5), 56, kTol);
  EXPECT_GT(from.xMin, label.xMax + 0.5);  // a space between
  EXPECT_NE(p.pageText(1).find("Tíðarskeið: 01-12-2026 – 19-12-2026"), std::string::npos) << p.pageText(1);
  EXPECT_NEAR(p.first("Thanks").cellTop(5), 62, kTol);
  EXPECT_NEAR(p.first("Faktura").cellTop(8), 77, kTol);
  // Without a period neither the label nor its row is printed.
  EXPECT_TRUE(make(sampleInput()).probe.find("Tíðarskeið:").empty());
}

// A credit note: its own title, the original cited under it, the negated
// lines printed with their signs and aligned like positive ones, negative
// totals, and no request for payment.
TEST(InvoicePdf, CreditNoteCitesItsOriginalAndPrintsNegativeFigures) {
  invoiceInput in = sampleInput();
  in.InvoiceNumber = "2026-12-20_2";
  in.HourlyRate = exact::dec("950");
  in.creditNote = creditNoteRef{"2026-12-20_1", "20-12-2026"};
  // -1.5 × 950 is -1425.00 and -2 × 12.345 is -24.69, together -1449.69. VAT of 25% is -362.4225,
  // rounded to -362.42, which gives the total of -1812.11.
  in.ExtraLines = {extra("Consulting", "-1.5", "950", "tímar"), extra("Licence", "-2", "12.345")};
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  const std::string text = p.pageText(1);
  EXPECT_NE(text.find("Kreditnota fyri faktura 2026-12-20_1 frá 20-12-2026"), std::string::npos) << text;
  // The citation writes faktura with a small letter, so this finds only the ordinary title.
  EXPECT_TRUE(p.find("Faktura").empty());
  const PdfWord title = p.find("Kreditnota").at(0);
  EXPECT_NEAR(title.cellTop(8), 66, kTol);
  EXPECT_NEAR(title.fontSizePt(), 16, 0.05);
  // The reference line pushes the table down 10 mm, from 76 to 86.
  EXPECT_NEAR(bodyRuleAt(p, 1, 70), 86, kTol);  // under the reference line
  for (const char* figure : {"-1.50", "-1425.00", "-2.00", "-24.69", "-1449.69", "-362.42", "-1812.11"}) {
    SCOPED_TRACE(figure);
    ASSERT_EQ(p.find(figure).size(), 1u) << text;
  }
  for (const char* amount : {"-1425.00", "-24.69", "-1449.69", "-1812.11"}) {
    EXPECT_NEAR(p.first(amount).xMax, 200 - kMargin, kTol) << amount;
  }
  // Quantities end at 110 and unit prices at 155, signs included. The price keeps its three
  // decimals instead of being rounded to 12.35.
  EXPECT_NEAR(p.first("-1.50").xMax, 110 - kMargin, kTol);
  EXPECT_NEAR(p.first("12.345").xMax, 155 - kMargin, kTol);
  EXPECT_EQ(m.total, exact::Ore{-181211});
  // Neither the payment terms nor the reference request appears, as nothing is to be paid.
  EXPECT_TRUE(p.find("Gjaldstreytir:").empty());
  EXPECT_TRUE(p.find("Biði").empty());
  expectNoOverlaps(p);
}

TEST(InvoicePdf, BadInputStillMakesAValidPdf) {
  invoiceInput in = sampleInput();
  const char number[] = "\"quoted\"\r\n\t\x01\0end";
  // The length is given because the text holds a zero byte, where a string built from the pointer
  // alone would end. Taking one off sizeof drops only the terminator.
  in.InvoiceNumber = std::string(number, sizeof number - 1) + std::string(100000, '9');
  std::string comment;
  for (int i = 0; i < 3000; ++i) comment += "many words in a huge comment ";
  // A word far wider than the line, then two bytes that never occur in UTF-8. The space before
  // "broken" ends the hex escape, which would otherwise take in the b.
  comment += std::string(5000, 'x') + "\n\xFF\xFE broken";
  in.Comment = comment;
  in.Company.Name = std::string(70000, 'N');
  // Three kinds of line break in a row, then a word too wide for any line.
  in.BankInfo = "\n\r\r\n" + std::string(10000, 'b');
  for (int i = 0; i < 1000; ++i) {
    in.ExtraLines.push_back(extra("line " + std::to_string(i), "999999999999.9999", "-999999999999.9999", std::string(300, 'u')));
  }
  // Called directly rather than through make, so that an error ends the test here, before the
  // probe.
  const auto [bytes, total, err] = generateInvoicePDF(in);
  ASSERT_FALSE(err) << err.text();
  const PdfProbe p = testing::probePdf(bytes);
  EXPECT_TRUE(p.qpdfOk) << p.qpdfOutput;
  EXPECT_GT(p.pages, 40);
  // One footer on each page, even across this many breaks.
  EXPECT_EQ(p.find("Gøta").size(), static_cast<std::size_t>(p.pages));
  // The largest figures the form takes, exactly: each line rounds
  // -999999999999.9999² to the øre, and no sum overflows.
  const exact::Ore line = exact::times(exact::dec("999999999999.9999"), exact::dec("-999999999999.9999"));
  // (10^12 - 0.0001)² is 10^24 - 2 × 10^8 + 0.00000001, and the last term rounds away.
  EXPECT_EQ(exact::print(line), "-999999999999999800000000.00");
  // A thousand equal lines plus 25%. One line is already near 10^26 øre, far past a 64-bit
  // integer, so value has to be wider. Multiplying before dividing keeps the result exact.
  EXPECT_EQ(total.value, line.value * 1000 * 125 / 100);
}

}  // namespace
}  // namespace brindlow::invoice
