// The frame of the reports the program writes as HTML pages: one file that
// needs nothing from elsewhere (a content policy forbids it), in one look
// shared by all of them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Everything up to and including <body>; `title` is escaped here. Classes the
// style offers: ok, bad, warn, muted (colours), state (bold), n (a right-aligned
// cell), bar and legend (charts).
std::string HtmlPageStart(std::string_view title);

// The end of a page HtmlPageStart began.
std::string HtmlPageEnd();

}  // namespace platform
