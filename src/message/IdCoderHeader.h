// Header text encoding: MIME encoded words for text that is not plain ASCII (RFC 2047),
// address fields for the From, To, Cc, Bcc, Reply-To and Disposition-Notification-To
// headers, and the Shift_JIS to ISO-2022-JP conversion (RFC 1468).
#pragma once

#include <string>
#include <string_view>

class TIdEMailAddressItem;
class TIdEMailAddressList;

/// How header and body text is transferred: 7-bit, 8-bit, or converted to ISO-2022-JP.
enum class TTransfer { bit7, bit8, iso2022jp };

/// The 13 address specials (RFC 5322 section 3.2.3), used for display names.
inline constexpr std::string_view kAddressSpecials = "\"(),.:;<>@[\\]";

/// The header encoding letter of text in UTF-8 as it is (RFC 6532), for a session that carries
/// it: text that is valid UTF-8 keeps its 8-bit characters; a control character, a special
/// where one counts, or an over-long word is still written as 'B' encoded words, and so is
/// all 8-bit text that is not valid UTF-8.
inline constexpr char kUtf8HeaderLetter = 'U';

/// The text with every run of words that hold control, 8-bit or special characters written
/// as encoded words "=?charset?letter?...?=" of at most 75 characters, joined by CR LF and a
/// space. Letter 'Q' or 'B' selects the encoding; '8' returns the text unencoded; see
/// kUtf8HeaderLetter for 'U'. With the iso2022jp transfer the text is converted from
/// Shift_JIS first.
std::string EncodeHeader(const std::string& text, std::string_view specials, char letter,
                         const std::string& charset, TTransfer transfer);

/// One address as a header writes it: the address alone without a name, otherwise the name
/// (in double quotes, or encoded when it holds control or 8-bit characters; with letter 'U'
/// valid UTF-8 stays in the quotes), a space and the address in angle brackets. With
/// useAddressAsName an item without a name is given its address as name; the item keeps that
/// change.
std::string EncodeAddressItem(TIdEMailAddressItem& item, char letter, TTransfer transfer,
                              bool useAddressAsName, const std::string& charset);

/// EncodeAddressItem of every item, joined by ", ".
std::string EncodeAddressList(TIdEMailAddressList& list, char letter, TTransfer transfer,
                              bool useAddressAsName, const std::string& charset);

/// The name="..." parameter of an attachment's Content-Type. A plain name keeps the quoted
/// form (a double quote or backslash escaped); a name holding control or 8-bit bytes, or
/// too long for one line, is written as encoded words inside the quotes, folded, as mail
/// programs do for old readers. With letter '8' the plain form is always used.
std::string EncodeNameParameter(const std::string& name, char letter, const std::string& charset,
                                TTransfer transfer);

/// The filename parameter of an attachment's Content-Disposition. A plain name keeps
/// filename="..."; a name holding control or 8-bit bytes, or too long for one line, is
/// written with RFC 2231 encoding: filename*=charset''%XX... when it fits on one line,
/// otherwise numbered pieces "filename*0*=...;", CR LF and the indent, "filename*1*=..."
/// on lines of at most 78 characters. With letter '8' the plain form is always used.
std::string EncodeFileNameParameter(const std::string& name, char letter,
                                    const std::string& charset, TTransfer transfer);

/// The Shift_JIS text converted to ISO-2022-JP: JIS X 0208 runs between ESC "$B" and
/// ESC "(B"; half-width katakana become their full-width forms, joined with a following
/// voiced or semi-voiced mark where such a kana exists.
std::string EncodeIso2022Jp(std::string_view text);

/// The text with its encoded words decoded when it holds an encoded word in an ISO, WINDOWS
/// or KOI8 charset or a NUL character (NULs are removed); otherwise the text unchanged.
std::string DecodeHeader(const std::string& text);
