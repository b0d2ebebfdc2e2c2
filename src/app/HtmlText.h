// The plain text of an HTML document, for the text version of a message that was given only
// as HTML: what a reader of text-only mail should see of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The text of the HTML as lines: tags removed (with the content of head, script and style),
/// character references decoded (the named ones of HTML's basic set and numeric ones, written
/// in UTF-8, or with utf8 false as one byte when below 256 and "?" otherwise), white space
/// collapsed to one blank outside pre, and a line break for br and at the start and end of
/// block elements (p, div, h1 to h6, li, tr, table, blockquote, pre, ...). Runs of empty lines
/// become one, and none begins or ends the text.
std::vector<std::string> HtmlToTextLines(std::string_view html, bool utf8);
