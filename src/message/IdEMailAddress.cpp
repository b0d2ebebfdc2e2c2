/*
 * Converts e-mail addresses between header text and pairs of name and address, singly or as
 * comma-separated lists. SetListText only finds where entries begin and end and keeps quotes,
 * comments and escapes in them, because AddParsed hands each entry to SetText, whose AddressParser
 * takes them apart. The parser writes straight into the item's two strings, so these are cleared
 * before a run. In the other direction ListText joins the Text of the items, and Text puts the
 * name before FormattedAddress. Both scans use 1-based positions, with 0 for nothing found, and
 * cut handled text off the front of a working copy.
 */
#include "message/IdEMailAddress.h"

#include <algorithm>

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"
#include "protocols/IdGlobal.h"

namespace {

// Characters that need no quotes in a name or local part. The full stop is not among them, so Text
// quotes the name "J. Doe", while FormattedAddress tests for a full stop separately.
constexpr std::string_view kAtomChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                        "0123456789!#$%&'*+-/=?_`{}|~";
constexpr std::string_view kSpaceTab = " \t";
constexpr std::string_view kItemStartSet = "(\"< @\t";
constexpr std::string_view kListStartSet = ":;(\", \t";

bool IsNameText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || kAtomChars.find(c) != std::string_view::npos;
    });
}

/// The item parser: scans a working text from one special character to the next, moving
/// the text before each into the name or the address according to the state.
class AddressParser {
public:
    AddressParser(std::string text, std::string& name, std::string& address)
        : W(std::move(text)), FName(name), FAddress(address) {}

    void Run() {
        auto p = static_cast<std::size_t>(FindFirstOf(kItemStartSet, W));
        // Without a special character the whole text is the address: "postmaster" gives an address
        // and no name.
        if (p == 0) {
            FAddress = W;
            return;
        }
        while (p != 0) {
            Step(p);
            p = static_cast<std::size_t>(FindFirstOf(NextSet(), W));
        }
        if (InAddress && !AngleAddress) {
            FAddress += TrimAllOf(kSpaceTab, TrimText(W));
        }
    }

private:
    void Take(std::size_t count) { W.erase(0, std::min(count, W.size())); }
    std::string Prefix(std::size_t p) const { return W.substr(0, p - 1); }
    std::string& QuoteTarget() { return AngleAddress ? FAddress : FName; }

    void Step(std::size_t p) {
        switch (W[p - 1]) {
        case ' ':
        case '\t':
            OnBlank(p);
            break;
        case '"':
            OnQuote(p);
            break;
        case '(':
            OnOpenComment(p);
            break;
        case ')':
            // NextSet offers ")" only while Depth is above 0, so Depth never goes negative. The
            // comment text before it is cut without being stored.
            --Depth;
            Take(p);
            break;
        case '.':
            OnFullStop(p);
            break;
        case '<':
            OnOpenAngle(p);
            break;
        case '>':
            // With both flags off NextSet returns to the start set, so a later "@" is still found
            // and reaches the error in OnAt.
            InAddress = false;
            AfterAt = false;
            FAddress += TrimAllOf(kSpaceTab, TrimText(Prefix(p)));
            Take(p);
            break;
        case '@':
            OnAt(p);
            break;
        default:
            OnBackslash(p);
            break;
        }
    }

    void OnBlank(std::size_t p) {
        // A blank at position 1 is only cut, so a run of blanks shrinks to one. Otherwise the
        // blank goes into the name with its word, to keep words apart, but is left out of an
        // address.
        if (p > 1) {
            if (AfterAt) {
                FAddress += TrimText(Prefix(p));
            } else {
                FName += W.substr(0, p);
            }
        }
        Take(p);
    }

    void OnQuote(std::size_t p) {
        if (InQuote) {
            QuoteTarget() += TrimText(Prefix(p));
            InQuote = false;
        } else {
            // Text glued to the left of an opening quote goes where the quoted text goes,
            // so nothing before the quote is lost.
            QuoteTarget() += Prefix(p);
            InQuote = true;
        }
        Take(p);
    }

    void OnOpenComment(std::size_t p) {
        ++Depth;
        if (p < 2) {
            Take(1);
            return;
        }
        if (InAddress) {
            FAddress += TrimText(Prefix(p));
        } else if (Depth == 1) {
            FName += Prefix(p);
        }
        Take(p);
    }

    void OnFullStop(std::size_t p) {
        if (AngleAddress) {
            // Inside angle brackets blanks around a full stop are dropped, so "example . org"
            // becomes "example.org".
            FAddress += TrimAllOf(kSpaceTab, TrimText(Prefix(p))) + ".";
            W = TrimLeftText(std::string_view(W).substr(p));
        } else {
            FAddress += W.substr(0, p);
            Take(p);
        }
    }

    void OnOpenAngle(std::size_t p) {
        if (p > 1) {
            FName += Prefix(p);
        }
        // Removes the blank that OnBlank stored after the last word of the name.
        FName = TrimAllOf(kSpaceTab, TrimText(FName));
        AngleAddress = true;
        InAddress = true;
        Take(p);
    }

    void OnAt(std::size_t p) {
        AfterAt = true;
        if (!InAddress) {
            // AngleAddress stays true after ">", so this "@" comes after the address has ended.
            // What was parsed until then is already in the item.
            if (AngleAddress) {
                RaiseError<EIdEmailParseError>(RSEmailParseAtOutsideAddress);
            }
            InAddress = true;
        }
        FAddress += W.substr(0, p);
        Take(p);
    }

    void OnBackslash(std::size_t p) {
        if (InQuote) {
            // As p counts from 1, W[p] is the character after the backslash. It is stored
            // literally, so \" does not end the quoted text. In a comment both characters are cut.
            std::string& target = InAddress ? FAddress : FName;
            target += Prefix(p);
            if (p < W.size()) {
                target += W[p];
            }
        }
        Take(p + 1);
    }

    std::string_view NextSet() const {
        // Comment and quote are tested first because either may open within an address. Inside
        // them "<" and "@" are plain text.
        if (Depth > 0) {
            return "()\\";
        }
        if (InQuote) {
            return "\"\\";
        }
        if (AfterAt) {
            return AngleAddress ? ".>(" : ".( ";
        }
        if (InAddress) {
            return "\"(@>";
        }
        return kItemStartSet;
    }

    std::string W;
    std::string& FName;
    std::string& FAddress;
    bool InAddress = false;
    bool AngleAddress = false;
    bool AfterAt = false;
    bool InQuote = false;
    int Depth = 0;
};

} // namespace

int32_t FindFirstOf(std::string_view set, std::string_view text) {
    std::size_t i = text.find_first_of(set);
    return i == std::string_view::npos ? 0 : static_cast<int32_t>(i + 1);
}

int32_t FindFirstNotOf(std::string_view set, std::string_view text) {
    if (set.empty()) {
        return 1;
    }
    std::size_t i = text.find_first_not_of(set);
    return i == std::string_view::npos ? 0 : static_cast<int32_t>(i + 1);
}

std::string TrimAllOf(std::string_view set, std::string_view text) {
    std::size_t first = text.find_first_not_of(set);
    if (first == std::string_view::npos) {
        return {};
    }
    // A character outside set is known to exist here, so this search cannot fail.
    std::size_t last = text.find_last_not_of(set);
    return std::string(text.substr(first, last - first + 1));
}

TIdEMailAddressItem::TIdEMailAddressItem(CollectionBase* collection) : CollectionItem(collection) {}

void TIdEMailAddressItem::Assign(const TIdEMailAddressItem& source) {
    FAddress = source.FAddress;
    FName = source.FName;
}

std::string TIdEMailAddressItem::FormattedAddress() const {
    if (FAddress.empty()) {
        return FName.empty() ? "" : "<>";
    }
    std::size_t at = FAddress.rfind('@');
    std::string_view local = std::string_view(FAddress).substr(0, at);
    std::string_view domain =
        at == std::string::npos ? std::string_view() : std::string_view(FAddress).substr(at);
    int32_t i = FindFirstNotOf(kAtomChars, local);
    if (i != 0 && local[static_cast<std::size_t>(i - 1)] != '.') {
        std::string formatted = "<";
        formatted.append(QuotedString(local)).append(domain).append(">");
        return formatted;
    }
    if (FName.empty()) {
        return FAddress;
    }
    return "<" + FAddress + ">";
}

std::string TIdEMailAddressItem::Text() const {
    if (FName.empty() || FName == UpperCaseAscii(FAddress)) {
        return FormattedAddress();
    }
    if (IsNameText(FName)) {
        return FName + " " + FormattedAddress();
    }
    return QuotedString(FName) + " " + FormattedAddress();
}

void TIdEMailAddressItem::SetText(std::string_view value) {
    // The parser appends, so it must start from empty strings; blank text leaves the item empty.
    FAddress.clear();
    FName.clear();
    std::string text = TrimText(value);
    if (!text.empty()) {
        AddressParser(std::move(text), FName, FAddress).Run();
    }
}

std::string TIdEMailAddressItem::User() const {
    std::size_t at = FAddress.rfind('@');
    return at == std::string::npos ? "" : FAddress.substr(0, at);
}

void TIdEMailAddressItem::SetUser(const std::string& value) {
    std::size_t at = FAddress.find('@');
    FAddress = value + "@" + (at == std::string::npos ? FAddress : FAddress.substr(at + 1));
}

std::string TIdEMailAddressItem::Domain() const {
    std::size_t at = FAddress.rfind('@');
    return at == std::string::npos ? "" : FAddress.substr(at + 1);
}

void TIdEMailAddressItem::SetDomain(const std::string& value) {
    std::size_t at = FAddress.find('@');
    FAddress = FAddress.substr(0, at) + "@" + value;
}

void TIdEMailAddressList::Assign(const TIdEMailAddressList& source) {
    // Clear would empty the source before it could be copied.
    if (&source == this) {
        return;
    }
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
        Add()->Assign(*source.Items(i));
    }
}

std::string TIdEMailAddressList::ListText() const {
    std::string text;
    for (int i = 0; i < Count(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += Items(i)->Text();
    }
    return text;
}

void TIdEMailAddressList::AddParsed(std::string_view text, bool dropEmpty) {
    // The item joins the list before it is parsed, so if SetText raises, it and the earlier items
    // stay there.
    TIdEMailAddressItem* item = Add();
    item->SetText(text);
    if (dropEmpty) {
        std::string readBack = TrimText(item->Text());
        if (readBack.empty() || readBack == "<>") {
            delete item;
        }
    }
}

void TIdEMailAddressList::SetListText(std::string_view value) {
    Clear();
    if (TrimText(value).empty()) {
        return;
    }
    std::string w(value);
    int32_t p = FindFirstOf(kListStartSet, w);
    if (p == 0) {
        Add()->SetText(TrimLeftText(w));
        return;
    }
    std::string pending;
    int depth = 0;
    bool inQuote = false;
    auto take = [&w](std::size_t count) { w.erase(0, std::min(count, w.size())); };
    while (p != 0) {
        auto n = static_cast<std::size_t>(p);
        switch (w[n - 1]) {
        case '"':
            // The comma in "Doe, Bea" does not split, since up to the closing quote only a quote
            // or a backslash is searched for.
            inQuote = !inQuote;
            pending += w.substr(0, n);
            take(n);
            break;
        case '(':
        case ')':
            depth += w[n - 1] == '(' ? 1 : -1;
            pending += w.substr(0, n);
            take(n);
            break;
        case ',':
            pending += w.substr(0, n - 1);
            AddParsed(pending, true);
            pending.clear();
            take(n);
            break;
        case ':':
            take(n);
            pending.clear();
            break;
        case ';':
            pending += w.substr(0, n - 1);
            // An empty group such as "Team:;" adds no item.
            if (!TrimText(pending).empty()) {
                AddParsed(TrimLeftText(pending), false);
                pending.clear();
            }
            take(n);
            break;
        case '\\':
            // Both characters are copied, so \" does not flip inQuote and AddressParser still sees
            // the escape.
            pending += w.substr(0, n + 1);
            take(n + 1);
            break;
        default: // space or tab
            pending += w.substr(0, n);
            take(n);
            break;
        }
        // Quotes are not searched for inside comments, nor parentheses inside quotes, so at most
        // one of the two states is active. As ")" is searched for only inside a comment, depth
        // cannot fall below 0.
        p = FindFirstOf(depth > 0 ? "(\\)" : (inQuote ? "\"\\" : kListStartSet), w);
    }
    // No separator follows the last entry: its start may be in pending and its end in w.
    if (!TrimText(pending).empty() || !TrimText(w).empty()) {
        AddParsed(TrimLeftText(pending + w), true);
    }
}
