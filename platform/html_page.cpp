/*
 * Builds the opening and closing of the HTML reports: one fixed style sheet, a content policy, an
 * escaped title and the matching end tags, put together into strings that a report wraps around
 * its body.
 */
#include "platform/html_page.h"

#include "platform/text.h"

namespace platform {
namespace {

// The style sheet is inlined in every page, since the policy below lets the page load no style
// from anywhere else.
constexpr const char* kStyle =
    "body{font-family:DejaVu Sans,Arial,sans-serif;font-size:13px;margin:16px;color:#222}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:22px 0 6px;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse}th,td{border:1px solid #ccc;padding:3px 6px;text-align:left;vertical-align:top}"
    "th{background:#f0f0f0}td.n{text-align:right}.state{font-weight:bold}"
    ".ok{color:#1a7f37}.bad{color:#c62828}.warn{color:#a15c00}.muted{color:#777}"
    "ul{margin:0;padding-left:16px}.bar{background:#4a90d9;height:10px}"
    ".legend span{display:inline-block;width:12px;height:10px;margin:0 4px 0 12px}";

}  // namespace

std::string HtmlPageStart(std::string_view title) {
  // default-src 'none' blocks scripts and every fetch; the inline style block and data: images are
  // the only exceptions the pages need.
  return std::string(
             "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
             "img-src data:\"><title>") +
         EscapeHtml(title) + "</title><style>" + kStyle + "</style></head><body>";
}

std::string HtmlPageEnd() { return "</body></html>\n"; }

}  // namespace platform
