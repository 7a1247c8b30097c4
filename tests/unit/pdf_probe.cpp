/*
 * Turns PDF bytes into a PdfProbe by running qpdf and pdftotext on temporary files and parsing
 * what they print. probePdf drives it: it checks the file, lets readWords fill the words and page
 * count, then lets readRules fill the rules and contents from an uncompressed copy. Both readers
 * work line by line and convert points to millimetres. The PdfWord methods then work back from a
 * word's box to the layout values that drew it. Both tools must be on the PATH.
 */
#include "pdf_probe.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace brindlow::testing {
namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
// PDF coordinates start at the bottom of the page, so readRules subtracts from this height to
// measure from the top. It assumes A4 portrait.
constexpr double kPageHeightPt = 841.89;
constexpr double kAscent = 0.718, kDescent = 0.207;

// Error output is merged into the returned text, so a tool's complaints can be shown by a failing
// test. The status is the exit code, or -1 when the command could not be started or did not exit
// normally.
std::string run(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  // Waits for the command, so it comes after the output has been read to its end. The result is a
  // wait status, from which the exit code still has to be extracted.
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The ampersand entity comes last in the list. Decoded first, "&amp;lt;" would turn into "&lt;"
// and then wrongly into "<"; in this order it ends as "&lt;".
std::string unescapeXml(std::string s) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (std::size_t at; (at = s.find(from)) != std::string::npos;) {
      s.replace(at, std::string(from).size(), to);
    }
  }
  return s;
}

// The number in attribute `name="..."` of `line`.
double attribute(const std::string& line, const char* name) {
  const std::string key = std::string(name) + "=\"";
  const std::size_t at = line.find(key);
  // A missing attribute counts as 0. Otherwise stod stops by itself at the closing quote.
  return at == std::string::npos ? 0 : std::stod(line.substr(at + key.size()));
}

// Relies on pdftotext writing each word element on a line of its own. A word belongs to the latest
// page tag seen, and pages without words still count. Lines with neither tag, such as merged
// warnings, are skipped.
void readWords(const std::string& xhtml, PdfProbe& probe) {
  std::istringstream in(xhtml);
  std::string line;
  int page = 0;
  while (std::getline(in, line)) {
    if (line.find("<page ") != std::string::npos) ++page;
    const std::size_t open = line.find("<word ");
    if (open == std::string::npos) continue;
    const std::size_t textStart = line.find('>', open) + 1;
    const std::size_t textEnd = line.rfind("</word>");
    probe.words.push_back({.page = page,
                           .text = unescapeXml(line.substr(textStart, textEnd - textStart)),
                           .xMin = attribute(line, "xMin") / kPtPerMm,
                           .yMin = attribute(line, "yMin") / kPtPerMm,
                           .xMax = attribute(line, "xMax") / kPtPerMm,
                           .yMax = attribute(line, "yMax") / kPtPerMm});
  }
  probe.pages = page;
}

// Follows the few operators the writer uses for rules: w, m, l, S.
void readRules(const std::string& qdf, PdfProbe& probe) {
  std::istringstream in(qdf);
  std::string line;
  int page = 0;
  bool inStream = false;
  double width = 0, mx = 0, my = 0;
  std::vector<std::string> tokens;
  while (std::getline(in, line)) {
    // The marker is a comment that qpdf writes before each page's contents; the prefix is 21
    // characters long, so the number starts at 21. Until a marker is seen page stays 0, which
    // keeps streams of other objects out of the result.
    if (line.rfind("%% Contents for page ", 0) == 0) {
      page = std::stoi(line.substr(21));
      probe.contents.resize(page);
      width = 0;
      continue;
    }
    if (page == 0) continue;
    if (line == "stream") {
      inStream = true;
      continue;
    }
    if (line == "endstream") {
      inStream = false;
      page = 0;  // the next page's contents start at their own marker
      continue;
    }
    if (!inStream) continue;
    probe.contents[page - 1] += line;
    probe.contents[page - 1] += '\n';
    const char last = line.empty() ? '\0' : line.back();
    // Passes only lines ending in a space and one of the three operators that matter, which spares
    // splitting the rest into tokens. It also guarantees at least one token for back() below. The
    // operand counts are checked afterwards, so "0.56693 w" sets a width of 0.2 mm.
    if (line.size() < 2 || line[line.size() - 2] != ' ' || (last != 'w' && last != 'm' && last != 'l')) {
      continue;
    }
    std::istringstream words(line);
    tokens.assign(std::istream_iterator<std::string>(words), {});
    const std::string& op = tokens.back();
    if (op == "w" && tokens.size() == 2) {
      width = std::stod(tokens[0]) / kPtPerMm;
    } else if (op == "m" && tokens.size() == 3) {
      mx = std::stod(tokens[0]);
      my = std::stod(tokens[1]);
    } else if (op == "l" && tokens.size() == 3) {
      // The rule is recorded at the l operator, from the point the last m set. A y of 48.19 pt
      // becomes (841.89 - 48.19) / 2.8346, or 280 mm from the top.
      probe.rules.push_back({.page = page,
                             .x1 = mx / kPtPerMm,
                             .y1 = (kPageHeightPt - my) / kPtPerMm,
                             .x2 = std::stod(tokens[0]) / kPtPerMm,
                             .y2 = (kPageHeightPt - std::stod(tokens[1])) / kPtPerMm,
                             .width = width});
    }
  }
}

std::string tempPath(const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/invoice_probe_XXXXXX";
  std::string path = pattern + suffix;
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // mkstemps replaces the X's in place, hence the writable, null-terminated copy, and needs the
  // suffix length to find them. It also creates the file, which reserves the name until it is
  // written.
  const int fd = mkstemps(buf.data(), static_cast<int>(std::string(suffix).size()));
  if (fd >= 0) close(fd);
  return std::string(buf.data());
}

}  // namespace

double PdfWord::baseline() const { return yMin + (yMax - yMin) * kAscent / (kAscent + kDescent); }

double PdfWord::fontSizePt() const { return (yMax - yMin) * kPtPerMm / (kAscent + kDescent); }

// Undoes the layout formula. With h = 6, a 10 pt font and a baseline at 44.058 mm, it takes off 3
// mm and then 3 pt, which is 1.058 mm, and arrives at 40.
double PdfWord::cellTop(double h) const {
  return baseline() - h / 2 - 0.3 * fontSizePt() / kPtPerMm;
}

std::vector<PdfWord> PdfProbe::find(const std::string& text) const {
  std::vector<PdfWord> found;
  for (const PdfWord& w : words) {
    if (w.text == text) found.push_back(w);
  }
  return found;
}

PdfWord PdfProbe::first(const std::string& text) const {
  for (const PdfWord& w : words) {
    if (w.text == text) return w;
  }
  // The failure is not fatal: the test carries on with an empty word on page 0, so further
  // expectations may fail as well.
  ADD_FAILURE() << "no word \"" << text << "\" in the PDF";
  return {};
}

std::string PdfProbe::pageText(int page) const {
  std::string out;
  for (const PdfWord& w : words) {
    if (w.page != page) continue;
    if (!out.empty()) out.push_back(' ');
    out += w.text;
  }
  return out;
}

void savePdf(const std::string& bytes, const std::string& path) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before another program opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

PdfProbe probePdf(const std::string& bytes) {
  PdfProbe probe;
  const std::string pdf = tempPath(".pdf");
  const std::string qdf = tempPath(".qdf.pdf");
  savePdf(bytes, pdf);

  int status = 0;
  probe.qpdfOutput = run("qpdf --check '" + pdf + "'", &status);
  // Taken at once, because the later runs reuse status. Since qpdf has a separate exit code for
  // warnings, a file with mere warnings does not pass either.
  probe.qpdfOk = status == 0;
  readWords(run("pdftotext -bbox '" + pdf + "' -", &status), probe);
  run("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'", &status);
  std::ifstream q(qdf, std::ios::binary);
  readRules(std::string(std::istreambuf_iterator<char>(q), {}), probe);

  std::remove(pdf.c_str());
  std::remove(qdf.c_str());
  return probe;
}

}  // namespace brindlow::testing
