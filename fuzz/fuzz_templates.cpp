// Template rendering of arbitrary record texts. Every text the records and
// settings carry is stored through the program's own forms, each wrapped in
// two marker bytes, and every page that shows them is rendered. Property:
// between the markers stands the text with & < > " ' written as character
// references and nothing else changed, so no text can become markup and
// none is escaped twice.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "check.h"
#include "server_fixture.h"

namespace {

using namespace brindlow;
using fuzz::urlEncode;

constexpr char kOpen = '\x02';
constexpr char kClose = '\x03';

std::string markedText(FuzzedDataProvider& in) {
  std::string t = in.ConsumeRandomLengthString(48);
  std::erase(t, kOpen);
  std::erase(t, kClose);
  return kOpen + t + kClose;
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

http::Response ok(http::Response resp) {
  FUZZ_CHECK(resp.status == 200);
  return resp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> texts;
  auto next = [&] { return texts.emplace_back(markedText(in)); };

  fuzz::resetServer();
  std::string settings;
  for (const char* field : {"company_name", "company_address", "company_phone", "company_email",
                            "company_web", "tax_id", "bank_info"}) {
    settings += std::string(field) + "=" + urlEncode(next()) + "&";
  }
  settings += "payment_terms_days=14&mvg_percent=25";
  checkPage(ok(fuzz::browserCall("POST", "/settings", settings)).body, texts);

  std::string company;
  for (const char* field : {"name", "address", "contact_email", "contact_phone"}) {
    company += std::string(field) + "=" + urlEncode(next()) + "&";
  }
  checkPage(ok(fuzz::browserCall("POST", "/companies", company + "hourly_rate=100")).body, texts);
  const std::string assignment = "company_id=1&name=" + urlEncode(next()) +
                                 "&description=" + urlEncode(next()) + "&hourly_rate=0";
  checkPage(ok(fuzz::browserCall("POST", "/assignments", assignment)).body, texts);
  checkPage(ok(fuzz::browserCall("POST", "/assignments/1",
                                 assignment + "&status=" + urlEncode(next()))).body, texts);
  const std::string ids = "company_id=1&assignment_id=1";
  checkPage(ok(fuzz::browserCall("POST", "/tasks", ids + "&name=" + urlEncode(next()))).body,
            texts);
  checkPage(ok(fuzz::browserCall("POST", "/sessions/manual",
                                 ids + "&task_id=1&date=03-02-2025&start=09:00&end=10:30")).body,
            texts);
  checkPage(ok(fuzz::browserCall("POST", "/sessions/manual",
                                 ids + "&task_id=new&new_task_name=" + urlEncode(next()) +
                                     "&date=04-02-2025&start=08:00&end=09:00")).body,
            texts);
  checkPage(ok(fuzz::browserCall("POST", "/sessions/start", ids + "&task_id=2")).body, texts);

  // Pages that show the records; the main screen shows at least the
  // company, the assignment, its tasks and its sessions.
  FUZZ_CHECK(checkPage(ok(fuzz::browserCall("GET", "/?" + ids)).body, texts) >= 4);
  FUZZ_CHECK(checkPage(ok(fuzz::browserCall("GET", "/main?" + ids)).body, texts) >= 4);
  FUZZ_CHECK(checkPage(ok(fuzz::browserCall("GET", "/companies/1/edit")).body, texts) >= 4);
  FUZZ_CHECK(checkPage(ok(fuzz::browserCall("GET", "/assignments/1/edit?company_id=1")).body,
                    texts) >= 2);
  checkPage(ok(fuzz::browserCall("GET", "/tasks/1/edit?" + ids)).body, texts);
  checkPage(ok(fuzz::browserCall("GET", "/sessions/1/edit?" + ids)).body, texts);
  checkPage(ok(fuzz::browserCall("GET", "/sessions/new?" + ids)).body, texts);
  FUZZ_CHECK(checkPage(ok(fuzz::browserCall("GET", "/invoice?" + ids)).body, texts) >= 9);
  FUZZ_CHECK(checkPage(ok(fuzz::browserCall("GET", "/settings")).body, texts) >= 7);
  return 0;
}
