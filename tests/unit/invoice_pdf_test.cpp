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
#include "invoice/pdf_writer.h"
#include "pdf_probe.h"

namespace brindlow::invoice {
namespace {

using repository::WorkSession;
using testing::PdfProbe;
using testing::PdfWord;

constexpr double kTol = 0.2;
constexpr double kMargin = PdfWriter::kCellMargin;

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

WorkSession finished(int64_t taskID, const std::string& desc, double minutes) {
  WorkSession s;
  s.TaskID = taskID;
  s.TaskDescription = desc;
  s.StartTime = fromLocal(2025, 3, 1, 9, 0, 0);
  s.EndTime = s.StartTime.add(std::chrono::minutes(static_cast<int>(minutes)));
  s.DurationMinutes = minutes;
  return s;
}

ExtraLine extra(std::string desc, std::string_view qty, std::string_view price,
                std::string unit = "stk") {
  return {.Description = std::move(desc), .Quantity = exact::dec(qty), .Unit = std::move(unit),
          .UnitPrice = exact::dec(price)};
}

struct Made {
  PdfProbe probe;
  exact::Ore total;
};

Made make(const invoiceInput& in) {
  const auto [bytes, total, err] = generateInvoicePDF(in);
  EXPECT_FALSE(err) << err.text();
  PdfProbe probe = testing::probePdf(bytes);
  EXPECT_TRUE(probe.qpdfOk) << probe.qpdfOutput;
  return {std::move(probe), total};
}

// The y of the first full-width body rule (10 to 200) at or after `from`.
double bodyRuleAt(const PdfProbe& p, int page, double from) {
  for (const auto& r : p.rules) {
    if (r.page == page && r.y1 >= from - kTol && std::abs(r.x1 - 10) < kTol &&
        std::abs(r.x2 - 200) < kTol && std::abs(r.width - 0.6) < 0.01) {
      return r.y1;
    }
  }
  ADD_FAILURE() << "no body rule on page " << page << " from y " << from;
  return -1;
}

TEST(InvoicePdf, HeaderWithoutRecipientLinesOrComment) {
  invoiceInput in = sampleInput();
  in.ExtraLines = {extra("Hosting", "1", "250")};
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  ASSERT_EQ(p.pages, 1);

  const PdfWord letterhead = p.first("Brindlow");
  EXPECT_NEAR(letterhead.cellTop(10), 20, kTol);
  EXPECT_NEAR(letterhead.fontSizePt(), 20, 0.05);
  EXPECT_NEAR(letterhead.xMax, 200 - kMargin, kTol);

  EXPECT_NEAR(p.first("Acme").cellTop(5), 35, kTol);
  EXPECT_NEAR(p.first("Acme").xMin, 10 + kMargin, kTol);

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
  EXPECT_NEAR(number.xMax, 190 - kMargin, kTol);

  const PdfWord title = p.first("Faktura");
  EXPECT_NEAR(title.cellTop(8), 66, kTol);
  EXPECT_NEAR(title.fontSizePt(), 16, 0.05);

  EXPECT_NEAR(bodyRuleAt(p, 1, 0), 76, kTol);
  EXPECT_NEAR(p.first("Lýsing").cellTop(7), 77, kTol);
  EXPECT_NEAR(p.first("Upphædd").xMax, 200 - kMargin, kTol);
  EXPECT_NEAR(bodyRuleAt(p, 1, 80), 84, kTol);
  EXPECT_NEAR(p.first("Hosting").cellTop(7), 85, kTol);
}

TEST(InvoicePdf, EachRecipientLineMovesEverythingBelowByFive) {
  struct Case {
    const char *address, *email, *phone;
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
    double lineY = 40;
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
  for (int i = 1; i <= 26; ++i) {
    const PdfWord row = p.first("row" + std::to_string(i));
    EXPECT_EQ(row.page, 1) << i;
    EXPECT_NEAR(row.cellTop(7), 85 + 7 * (i - 1), kTol) << i;
  }
  // Page 2: the head's rules at 15 and 23, its headings between, then the
  // row that did not fit.
  EXPECT_NEAR(bodyRuleAt(p, 2, 0), 15, kTol);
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
  EXPECT_TRUE(std::any_of(amounts.begin(), amounts.end(), [](const PdfWord& w) {
    return w.page == 2 && std::abs(w.cellTop(7) - 24) < kTol && std::abs(w.xMax - (200 - kMargin)) < kTol;
  }));

  // The footer on both pages, the last one included, with its page number.
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    int footers = 0;
    for (const PdfWord& w : p.words) {
      if (w.page != page) continue;
      if (w.text == "Gøta") {
        ++footers;
        EXPECT_NEAR(w.cellTop(4), 279.0001, kTol);
        EXPECT_NEAR(w.fontSizePt(), 8, 0.05);
      }
      if (w.text == "V-tal:") EXPECT_NEAR(w.cellTop(4), 283.0001, kTol);
      if (w.text == "Síða") EXPECT_NEAR(w.cellTop(4), 287.0001, kTol);
    }
    EXPECT_EQ(footers, 1);
    EXPECT_NE(p.pageText(page).find("Síða " + std::to_string(page) + " av 2"), std::string::npos)
        << p.pageText(page);
    EXPECT_TRUE(std::any_of(p.rules.begin(), p.rules.end(), [page](const auto& r) {
      return r.page == page && std::abs(r.y1 - 277.0001) < kTol && std::abs(r.width - 0.2) < 0.01;
    }));
  }
}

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
  in.Sessions = {finished(1, "1 - Design", 20), finished(2, "2 - Build", 20),
                 finished(3, "3 - Test", 20)};
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  EXPECT_EQ(p.find("0.33").size(), 3u);
  const auto lineAmounts = p.find("33.00");
  ASSERT_EQ(lineAmounts.size(), 3u);
  for (const PdfWord& w : lineAmounts) EXPECT_NEAR(w.xMax, 200 - kMargin, kTol);
  EXPECT_EQ(p.find("100.00").size(), 3u);  // the three rates
  EXPECT_EQ(p.find("99.00").size(), 1u);   // the subtotal
  const PdfWord total = p.first("123.75");
  EXPECT_NEAR(total.xMax, 200 - kMargin, kTol);
  EXPECT_NEAR(p.first("24.75").xMax, 200 - kMargin, kTol);
  EXPECT_EQ(m.total, exact::Ore{12375});
  EXPECT_NEAR(p.first("Design").xMin, 10 + kMargin, kTol);
  EXPECT_NEAR(p.first("tímar").xMin, 110 + kMargin + 0.9, 0.5);  // after a space
}

TEST(InvoicePdf, SessionsAreGroupedByTaskInTheOrderFirstMet) {
  invoiceInput in = sampleInput();
  WorkSession running;
  running.TaskID = 9;
  running.TaskDescription = "9 - Running";
  in.Sessions = {running,                         // no end time: not billed
                 finished(2, "2 - Newest name", 30), finished(1, "1 - Alpha", 60),
                 finished(2, "2 - Older name", 90)};
  in.ExtraLines = {extra("Licence", "2", "50")};
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  EXPECT_TRUE(p.find("Running").empty());
  EXPECT_TRUE(p.find("Older").empty());
  const PdfWord first = p.first("Newest"), second = p.first("Alpha"), third = p.first("Licence");
  EXPECT_NEAR(first.cellTop(7), 85, kTol);
  EXPECT_NEAR(second.cellTop(7), 92, kTol);
  EXPECT_NEAR(third.cellTop(7), 99, kTol);
  EXPECT_EQ(p.find("2.00").size(), 2u);   // task 2: 120 minutes; and the licence quantity
  EXPECT_EQ(p.find("200.00").size(), 1u);  // task 2's amount
  EXPECT_EQ(m.total, exact::Ore{50000});  // (200 + 100 + 100) × 1.25
}

TEST(InvoicePdf, ANegativeExtraLineLowersTheSubtotal) {
  invoiceInput in = sampleInput();
  in.MVGPercent = exact::dec("0");
  in.ExtraLines = {extra("Work", "3", "100"), extra("Discount", "1", "-100")};
  const Made m = make(in);
  EXPECT_EQ(m.probe.find("-100.00").size(), 2u);  // unit price and amount
  EXPECT_NEAR(m.probe.first("200.00").xMax, 200 - kMargin, kTol);
  EXPECT_EQ(m.probe.find("0%").size(), 1u);
  EXPECT_EQ(m.total, exact::Ore{20000});
}

TEST(InvoicePdf, VatLabelShowsThePercentageAsTyped) {
  invoiceInput in = sampleInput();
  in.MVGPercent = exact::dec("12.5");
  in.ExtraLines = {extra("Work", "1", "100")};
  const Made m = make(in);
  const PdfWord label = m.probe.first("12.5%");
  EXPECT_NEAR(label.xMin, 130 + kMargin, kTol);
  EXPECT_EQ(m.probe.find("12.50").size(), 1u);
  EXPECT_EQ(m.probe.find("112.50").size(), 1u);
  EXPECT_EQ(m.total, exact::Ore{11250});
}

TEST(InvoicePdf, EmptyTableShowsItsHeadAndZeroTotals) {
  const Made m = make(sampleInput());
  const PdfProbe& p = m.probe;
  EXPECT_EQ(p.find("0.00").size(), 3u);
  // Totals under an empty table: rule at 90, rows at 91 and 97, rule at 103,
  // total at 104, closing rule at 110; payment terms 20 below.
  const PdfWord uttan = p.first("uttan");
  EXPECT_NEAR(uttan.cellTop(6), 91, kTol);
  const PdfWord vid = p.first("við");
  EXPECT_NEAR(vid.cellTop(6), 104, kTol);
  EXPECT_NEAR(p.first("Í").xMin, 130 + kMargin, kTol);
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
  EXPECT_NEAR(p.first("Gjaldstreytir:").cellTop(5), 130, kTol);
  EXPECT_NEAR(p.first("Biði").cellTop(5), 138, kTol);  // no bank details: 8 below
  EXPECT_TRUE(p.find("bankakontu:").empty());
  EXPECT_EQ(m.total, exact::Ore{0});
}

TEST(InvoicePdf, PaymentTextsWithBankLines) {
  invoiceInput in = sampleInput();
  in.BankInfo = "Bank Nord\r\nReg 6460\r\nKonto 1234567\r\n";
  const Made m = make(in);
  const PdfProbe& p = m.probe;
  const std::string text = p.pageText(1);
  EXPECT_NE(text.find("Gjaldstreytir: Netto 8 dagar - Fellir á dato 13/03/2025"), std::string::npos)
      << text;
  EXPECT_NEAR(p.first("Upphæddin").cellTop(5), 138, kTol);
  EXPECT_NEAR(p.first("Nord").cellTop(5), 143, kTol);
  EXPECT_NEAR(p.first("6460").cellTop(5), 148, kTol);
  EXPECT_NEAR(p.first("1234567").cellTop(5), 153, kTol);
  // The trailing break adds an empty 5 mm line before the reference.
  EXPECT_NEAR(p.first("Biði").cellTop(5), 163, kTol);
  EXPECT_NE(text.find("Biði verður um Fakturanr. 2025-03-05_1 við flytingini"), std::string::npos);
  EXPECT_NEAR(p.first("Verður").cellTop(5), 171, kTol);
  EXPECT_NE(text.find("renta tilskriva á 0,70%, umframt eitt gjald uppá 100,00 DKK"),
            std::string::npos);
  EXPECT_NEAR(p.first("Verður").fontSizePt(), 9, 0.05);
}

TEST(InvoicePdf, DescriptionsAreShortenedWithoutSplittingACharacter) {
  invoiceInput in = sampleInput();
  const std::string a41(41, 'a');
  in.Sessions = {finished(1, "1 - " + a41 + "øbbb", 60)};  // 46 bytes after the number
  in.ExtraLines = {extra(std::string(45, 'c'), "1", "1"), extra(std::string(46, 'd'), "1", "1")};
  const Made m = make(in);
  EXPECT_EQ(m.probe.find(a41 + "...").size(), 1u);
  EXPECT_EQ(m.probe.find(std::string(45, 'c')).size(), 1u);
  EXPECT_EQ(m.probe.find(std::string(42, 'd') + "...").size(), 1u);
}

TEST(InvoicePdf, TextsWindows1252LacksPrintAsDots) {
  invoiceInput in = sampleInput();
  in.Company.Name = "Ωμέγα";
  in.FromName = "Jógvan Ræð";
  in.ExtraLines = {extra("Москва €", "1", "1")};
  const Made m = make(in);
  EXPECT_EQ(m.probe.find(".....").size(), 1u);
  EXPECT_EQ(m.probe.find("Ræð").size(), 2u);  // letterhead and footer
  EXPECT_EQ(m.probe.find("€").size(), 1u);
}

TEST(InvoicePdf, BadInputStillMakesAValidPdf) {
  invoiceInput in = sampleInput();
  const char number[] = "\"quoted\"\r\n\t\x01\0end";
  in.InvoiceNumber = std::string(number, sizeof number - 1) + std::string(100000, '9');
  std::string comment;
  for (int i = 0; i < 3000; ++i) comment += "many words in a huge comment ";
  comment += std::string(5000, 'x') + "\n\xFF\xFE broken";
  in.Comment = comment;
  in.Company.Name = std::string(70000, 'N');
  in.BankInfo = "\n\r\r\n" + std::string(10000, 'b');
  for (int i = 0; i < 1000; ++i) {
    in.ExtraLines.push_back(extra("line " + std::to_string(i), "999999999999.9999", "-999999999999.9999", std::string(300, 'u')));
  }
  const auto [bytes, total, err] = generateInvoicePDF(in);
  ASSERT_FALSE(err) << err.text();
  const PdfProbe p = testing::probePdf(bytes);
  EXPECT_TRUE(p.qpdfOk) << p.qpdfOutput;
  EXPECT_GT(p.pages, 40);
  EXPECT_EQ(p.find("Gøta").size(), static_cast<std::size_t>(p.pages));
  // The largest figures the form takes, exactly: each line rounds
  // -999999999999.9999² to the øre, and no sum overflows.
  const exact::Ore line = exact::times(exact::dec("999999999999.9999"), exact::dec("-999999999999.9999"));
  EXPECT_EQ(exact::print(line), "-999999999999999800000000.00");
  EXPECT_EQ(total.value, line.value * 1000 * 125 / 100);
}

}  // namespace
}  // namespace brindlow::invoice
