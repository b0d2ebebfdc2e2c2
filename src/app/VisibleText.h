// Text from outside (server replies, failure messages) made safe to show on a terminal: the
// one way the failure report and the protocol trace write it.
#pragma once

#include <string>
#include <string_view>

/// Whether the user's terminal is taken to show UTF-8: the character locale read at start-up
/// has the UTF-8 codeset.
bool LocaleShowsUtf8();

/// The text with every control character written as "\xHH", so that it cannot drive the
/// terminal (clear it, move the cursor, set the window title, overwrite a line with a lone
/// CR): C0 controls but TAB and a CR LF pair, DEL, and the C1 controls in the form the locale
/// shows them. Under a UTF-8 locale those are U+0080 to U+009F (C2 80 to C2 9F, both bytes
/// written as "\xHH"), and every byte that is not part of valid UTF-8 is written the same way;
/// other text stays as it is. Under another locale they are the bytes 0x80 to 0x9F; bytes from
/// 0xA0 stay.
std::string VisibleText(std::string_view text, bool utf8);
