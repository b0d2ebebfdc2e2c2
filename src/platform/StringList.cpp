/*
 * Keeps an ordered list of strings and converts it to and from line-based text and a quoted,
 * comma-separated form. Loading gathers the stream's bytes and hands them to SetText, which cuts
 * them into lines; saving writes what Text builds. Indexes are 0-based and checked before the list
 * is touched, so a call with a bad index raises and changes nothing.
 */
#include "platform/StringList.h"

#include <algorithm>

#include "platform/Exception.h"
#include "platform/Streams.h"

namespace {

constexpr const char* RSListIndexError = "List index out of bounds (%d)";

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Only A to Z are folded; bytes from 128 up, such as those of UTF-8 letters, must match
    // exactly.
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return fold(static_cast<unsigned char>(x)) == fold(static_cast<unsigned char>(y));
           });
}

bool NeedsQuoting(const std::string& item) {
    return item.empty() || std::any_of(item.begin(), item.end(), [](char c) {
               // The cast keeps bytes from 128 up from counting as negative, and so as control
               // characters, where char is signed.
               return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
           });
}

} // namespace

const std::string& StringList::Strings(int index) const {
    if (index < 0 || index >= Count()) {
        throw EStringListError(Format(RSListIndexError, {index}));
    }
    return FItems[static_cast<std::size_t>(index)];
}

void StringList::Put(int index, std::string value) {
    // Called only for its bounds check, which raises before the item is replaced.
    Strings(index);
    FItems[static_cast<std::size_t>(index)] = std::move(value);
}

int StringList::Add(std::string value) {
    FItems.push_back(std::move(value));
    return Count() - 1;
}

void StringList::Insert(int index, std::string value) {
    // An index equal to Count() is allowed here and appends.
    if (index < 0 || index > Count()) {
        throw EStringListError(Format(RSListIndexError, {index}));
    }
    FItems.insert(FItems.begin() + index, std::move(value));
}

void StringList::Delete(int index) {
    Strings(index);
    FItems.erase(FItems.begin() + index);
}

void StringList::AddStrings(const StringList& other) {
    FItems.insert(FItems.end(), other.FItems.begin(), other.FItems.end());
}

int StringList::IndexOf(std::string_view value) const {
    for (int i = 0; i < Count(); ++i) {
        if (EqualsIgnoringAsciiCase(FItems[static_cast<std::size_t>(i)], value)) {
            return i;
        }
    }
    return -1;
}

std::string StringList::Text() const {
    std::size_t size = 0;
    for (const auto& item : FItems) {
        // The 2 is for the CR LF added to each item, so the text is built in one allocation.
        size += item.size() + 2;
    }
    std::string text;
    text.reserve(size);
    for (const auto& item : FItems) {
        text += item;
        text += "\r\n";
    }
    return text;
}

void StringList::SetText(std::string_view text) {
    // The old items go first, so text must not be a view into one of them.
    FItems.clear();
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t start = p;
        while (p < text.size() && text[p] != '\r' && text[p] != '\n') {
            ++p;
        }
        FItems.emplace_back(text.substr(start, p - start));
        // CR and then LF are each optional, so CR LF counts as one line end but LF CR as two: a CR
        // LF LF b gives a, an empty line and b.
        if (p < text.size() && text[p] == '\r') {
            ++p;
        }
        if (p < text.size() && text[p] == '\n') {
            ++p;
        }
    }
}

std::string StringList::CommaText() const {
    std::string text;
    for (const auto& item : FItems) {
        // The comma goes before every item but the first.
        if (!text.empty() || &item != &FItems.front()) {
            text += ',';
        }
        if (!NeedsQuoting(item)) {
            text += item;
            continue;
        }
        text += '"';
        for (char c : item) {
            text += c;
            // A double quote inside an item is doubled: the items a, b c and d"e give a,"b
            // c","d""e".
            if (c == '"') {
                text += '"';
            }
        }
        text += '"';
    }
    return text;
}

void StringList::LoadFromStream(Stream& source) {
    // Read to the end, never by size (a pipe or a /proc file has none), and only up to the
    // first byte 0, where the text ends anyway: an endless source of zeros ends at once.
    constexpr std::size_t ChunkSize = 64 * 1024;
    std::string content;
    for (;;) {
        const std::size_t start = content.size();
        content.resize(start + ChunkSize);
        const int64_t n = source.Read(content.data() + start, static_cast<int64_t>(ChunkSize));
        // Cutting back to the bytes really read must come before the search for a byte 0, since
        // resize filled the chunk with zeros and a short read would otherwise look like the end of
        // the text.
        content.resize(start + static_cast<std::size_t>(std::max<int64_t>(n, 0)));
        if (n <= 0 || content.find('\0', start) != std::string::npos) {
            break;
        }
    }
    // The lines are replaced only after reading has finished, so a read that raises leaves the old
    // ones.
    SetText(content);
}

void StringList::LoadFromFile(const std::string& fileName) {
    FileStream file(fileName, FileMode::fmOpenRead);
    LoadFromStream(file);
}

void StringList::SaveToStream(Stream& target) const {
    std::string text = Text();
    target.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}
