// The floor for one invoice PDF: libharu alone drawing a given number of
// text cells, line segments and filled rectangles on A4 pages, with no
// layout logic (no measuring, wrapping or page-break decisions), then
// saving the compressed document to memory. bench/run.mjs counts those
// operations in the program's own invoice PDF and passes them here, so the
// ratio of the two times is the cost of everything above libharu.
//
//   pdf_baseline --pages 3 --texts 2100 --lines 1050 --rects 0 --chars 40000
//                [--min-seconds 2] [--out sample.pdf]
//
// Prints one JSON object: the median and mean time per PDF in ms, the
// median CPU time per PDF in ms (this thread's), the number of PDFs made
// and the size of one.
#include <hpdf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

namespace {

struct Shape {
  int pages = 1;
  int texts = 0;
  int lines = 0;
  int rects = 0;
  long chars = 0;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: pdf_baseline --pages N --texts N --lines N [--rects N] [--chars N]\n"
               "                    [--min-seconds S] [--out FILE]\n");
  std::exit(2);
}

void onError(HPDF_STATUS error, HPDF_STATUS detail, void*) {
  std::fprintf(stderr, "pdf_baseline: libharu error 0x%04X (detail %u)\n",
               static_cast<unsigned>(error), static_cast<unsigned>(detail));
  std::exit(1);
}

// Cell texts of the average length, cut from a fixed ASCII sentence: the
// characters only need to be realistic for the font encoder and compressor.
std::vector<std::string> cellTexts(const Shape& s) {
  static const std::string kSource =
      "Arbeidi 12-03-2025 09:00-17:00 Greining og skipan av verkaetlan 7.50 timar 650.00 4875.00 ";
  const long perCell = s.texts > 0 ? std::max(1L, s.chars / s.texts) : 1;
  std::vector<std::string> texts;
  texts.reserve(s.texts);
  for (int i = 0; i < s.texts; ++i) {
    std::string t;
    for (long k = 0; static_cast<long>(t.size()) < perCell; ++k) {
      t += kSource[(i * 7 + k) % kSource.size()];
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

// Share of `total` that falls on page `page` of `pages` (earlier pages take
// the remainder).
int shareOf(int total, int page, int pages) {
  return total / pages + (page < total % pages ? 1 : 0);
}

std::string makePdf(const Shape& s, const std::vector<std::string>& texts) {
  HPDF_Doc pdf = HPDF_New(onError, nullptr);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Font regular = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
  HPDF_Font bold = HPDF_GetFont(pdf, "Helvetica-Bold", "WinAnsiEncoding");
  const float mm = 72.0f / 25.4f;

  int text = 0;
  for (int p = 0; p < s.pages; ++p) {
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    const float top = 280 * mm;

    const int pageTexts = shareOf(s.texts, p, s.pages);
    for (int i = 0; i < pageTexts; ++i, ++text) {
      const float x = (15 + (i % 6) * 30) * mm;
      const float y = top - static_cast<float>(i / 6 % 60) * 4.2f * mm;
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, i % 6 == 0 ? bold : regular, 9);
      HPDF_Page_TextOut(page, x, y, texts[text].c_str());
      HPDF_Page_EndText(page);
    }

    const int pageLines = shareOf(s.lines, p, s.pages);
    HPDF_Page_SetLineWidth(page, 0.2f);
    for (int i = 0; i < pageLines; ++i) {
      const float y = top - 1.2f * mm - static_cast<float>(i % 60) * 4.2f * mm;
      HPDF_Page_MoveTo(page, 15 * mm, y);
      HPDF_Page_LineTo(page, 195 * mm, y);
      HPDF_Page_Stroke(page);
    }

    const int pageRects = shareOf(s.rects, p, s.pages);
    for (int i = 0; i < pageRects; ++i) {
      HPDF_Page_SetRGBFill(page, 0.93f, 0.93f, 0.93f);
      HPDF_Page_Rectangle(page, 15 * mm, top - static_cast<float>(i % 60) * 4.2f * mm, 180 * mm,
                          4.2f * mm);
      HPDF_Page_Fill(page);
    }
  }

  HPDF_SaveToStream(pdf);
  HPDF_UINT32 size = HPDF_GetStreamSize(pdf);
  std::string bytes(size, '\0');
  HPDF_ResetStream(pdf);
  HPDF_ReadFromStream(pdf, reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size);
  bytes.resize(size);
  HPDF_Free(pdf);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  Shape shape;
  double minSeconds = 2.0;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 >= argc) usage();
    const char* name = argv[i];
    const char* value = argv[++i];
    if (!std::strcmp(name, "--pages")) shape.pages = std::atoi(value);
    else if (!std::strcmp(name, "--texts")) shape.texts = std::atoi(value);
    else if (!std::strcmp(name, "--lines")) shape.lines = std::atoi(value);
    else if (!std::strcmp(name, "--rects")) shape.rects = std::atoi(value);
    else if (!std::strcmp(name, "--chars")) shape.chars = std::atol(value);
    else if (!std::strcmp(name, "--min-seconds")) minSeconds = std::atof(value);
    else if (!std::strcmp(name, "--out")) out = value;
    else usage();
  }
  if (shape.pages < 1 || shape.texts < 0 || shape.lines < 0 || shape.rects < 0) usage();

  const std::vector<std::string> texts = cellTexts(shape);
  std::string sample = makePdf(shape, texts);  // warm-up, and the file for --out
  if (out) {
    FILE* f = std::fopen(out, "wb");
    if (!f || std::fwrite(sample.data(), 1, sample.size(), f) != sample.size()) {
      std::perror(out);
      return 1;
    }
    std::fclose(f);
  }

  using Clock = std::chrono::steady_clock;
  // The CPU time this thread spent, in ms: unlike the wall time, it does not
  // count what other processes on a busy machine take.
  const auto cpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
  };
  std::vector<double> ms, cpu;
  const auto start = Clock::now();
  while (ms.size() < 20 ||
         std::chrono::duration<double>(Clock::now() - start).count() < minSeconds) {
    const auto t0 = Clock::now();
    const double c0 = cpuMs();
    const std::string bytes = makePdf(shape, texts);
    cpu.push_back(cpuMs() - c0);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (bytes.empty()) return 1;
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::sort(cpu.begin(), cpu.end());
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf(
      "{\"median_ms\": %.4f, \"mean_ms\": %.4f, \"median_cpu_ms\": %.4f, \"pdfs\": %zu, "
      "\"bytes\": %zu}\n",
      sorted[sorted.size() / 2], sum / static_cast<double>(ms.size()), cpu[cpu.size() / 2], ms.size(),
      sample.size());
  return 0;
}
