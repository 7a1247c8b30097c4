// Template rendering of arbitrary record texts. Every text the records and
// settings carry is stored through the program's own forms, each wrapped in
// two marker bytes, and every page that shows them is rendered. Property:
// between the markers stands the text with & < > " ' written as character
// references and nothing else changed, so no text can become markup and
// none is escaped twice.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "server_fixture.h"
#include "utf8_reference.h"

namespace {

using namespace brindlow;
using fuzz::urlEncode;

// Printable, so that every form takes them, and in no template.
constexpr char kOpen = '`';
constexpr char kClose = '~';

// A text as a form can carry it: the form reader drops what is not UTF-8,
// so stray bytes become '?'.
std::string markedText(FuzzedDataProvider& in) {
  const std::string raw = in.ConsumeRandomLengthString(48);
  std::string t(1, kOpen);
  for (size_t i = 0; i < raw.size();) {
    char32_t cp = 0;
    const size_t n = fuzz::referenceDecodeUtf8(raw, i, cp);
    if (n == 0) {
      t.push_back('?');
      ++i;
    } else {
      // Control characters but tab, CR and LF are refused by every form,
      // so the text would never reach a page.
      const bool refused = cp < 0x20 && cp != '\t' && cp != '\r' && cp != '\n';
      if (refused) {
        t.push_back('?');
      } else if (cp != static_cast<char32_t>(kOpen) && cp != static_cast<char32_t>(kClose)) {
        t.append(raw, i, n);
      }
      i += n;
    }
  }
  t.push_back(kClose);
  return t;
}

// Decodes the references the escaping may write; false for a bare '&' or a
// reference that is not one.
bool unescape(std::string_view s, std::string& out) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
      {"&#39;", '\''}, {"&#34;", '"'}, {"&#x27;", '\''}, {"&#38;", '&'}, {"&#60;", '<'},
      {"&#62;", '>'}};
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '<' || c == '>' || c == '"' || c == '\'') return false;
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    bool known = false;
    for (const auto& [ref, ch] : kNamed) {
      if (s.substr(i).starts_with(ref)) {
        out.push_back(ch);
        i += ref.size();
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  return true;
}

// Checks every marked text in `html`; returns how many there were.
size_t checkPage(std::string_view html, const std::vector<std::string>& texts) {
  size_t count = 0;
  size_t pos = 0;
  while ((pos = html.find(kOpen, pos)) != std::string_view::npos) {
    const size_t end = html.find(kClose, pos + 1);
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view inner = html.substr(pos + 1, end - pos - 1);
    FUZZ_CHECK(inner.find(kOpen) == std::string_view::npos);
    std::string decoded;
    FUZZ_CHECK(unescape(inner, decoded));
    bool known = false;
    for (const auto& t : texts) known = known || t.substr(1, t.size() - 2) == decoded;
    FUZZ_CHECK(known);
    ++count;
    pos = end + 1;
  }
  FUZZ_CHECK(html.find(kClose, pos) == std::string_view::npos);
  return count;
}

// A page as the browser would get it; anything but 200 breaks the property.
std::string page(const char* method, const std::string& target, const std::string& body = {}) {
  const http::Response resp = fuzz::browserCall(method, target, body);
  if (resp.status != 200) std::fprintf(stderr, "%s %s: status %d\n", method, target.c_str(), resp.status);
  FUZZ_CHECK(resp.status == 200);
  return resp.body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> texts;
  auto next = [&] { return urlEncode(texts.emplace_back(markedText(in))); };

  fuzz::resetServer();
  std::string settings;
  for (const char* field : {"company_name", "company_address", "company_phone", "company_email",
                            "company_web", "tax_id", "bank_info"}) {
    settings += std::string(field) + "=" + next() + "&";
  }
  checkPage(page("POST", "/settings", settings + "payment_terms_days=14&mvg_percent=25"), texts);

  std::string company;
  for (const char* field : {"name", "address", "contact_email", "contact_phone"}) {
    company += std::string(field) + "=" + next() + "&";
  }
  checkPage(page("POST", "/companies", company + "hourly_rate=100"), texts);
  const std::string assignment =
      "company_id=1&name=" + next() + "&description=" + next() + "&hourly_rate=0";
  checkPage(page("POST", "/assignments", assignment), texts);
  checkPage(page("POST", "/assignments/1", assignment + "&status=" + next()), texts);
  const std::string ids = "company_id=1&assignment_id=1";
  checkPage(page("POST", "/tasks", ids + "&name=" + next()), texts);
  checkPage(page("POST", "/sessions/manual", ids + "&task_id=1&date=03-02-2025&start=09:00&end=10:30"),
            texts);
  checkPage(page("POST", "/sessions/manual",
                 ids + "&task_id=new&new_task_name=" + next() + "&date=04-02-2025&start=08:00&end=09:00"),
            texts);
  checkPage(page("POST", "/sessions/start", ids + "&task_id=2"), texts);

  // Pages that show the records; the main screen shows at least the
  // company, the assignment, its tasks and its sessions.
  FUZZ_CHECK(checkPage(page("GET", "/?" + ids), texts) >= 4);
  FUZZ_CHECK(checkPage(page("GET", "/main?" + ids), texts) >= 4);
  FUZZ_CHECK(checkPage(page("GET", "/companies/1/edit"), texts) >= 4);
  FUZZ_CHECK(checkPage(page("GET", "/assignments/1/edit?company_id=1"), texts) >= 2);
  checkPage(page("GET", "/tasks/1/edit?" + ids), texts);
  checkPage(page("GET", "/sessions/1/edit?" + ids), texts);
  checkPage(page("GET", "/sessions/new?" + ids), texts);
  FUZZ_CHECK(checkPage(page("GET", "/invoice?" + ids), texts) >= 9);
  FUZZ_CHECK(checkPage(page("GET", "/settings"), texts) >= 7);
  return 0;
}
