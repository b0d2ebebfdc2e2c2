// An ordered list of 8-bit strings: body lines, reply text, capabilities, headers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

class Stream;

/// An index outside the list: "List index out of bounds (%d)".
VELTRO_DECLARE_EXCEPTION(EStringListError, Exception)

class StringList {
public:
    StringList() = default;
    StringList(std::initializer_list<std::string> lines) : FItems(lines) {}
    virtual ~StringList() = default;
    StringList(const StringList&) = default;
    StringList& operator=(const StringList&) = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    /// The string at a 0-based index; an index outside the list raises EStringListError.
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void Put(int index, std::string value);
    int Add(std::string value);
    void Insert(int index, std::string value);
    void Delete(int index);
    void Clear() { FItems.clear(); }
    /// Replaces the content with a copy of the other list's lines.
    void Assign(const StringList& other) { FItems = other.FItems; }
    /// Appends all lines of the other list.
    void AddStrings(const StringList& other);
    /// Index of the first entry equal to value ignoring ASCII letter case, or -1.
    int IndexOf(std::string_view value) const;

    /// Every line followed by CR LF.
    std::string Text() const;
    /// Replaces the lines with those of text: a line ends at CR, LF or CR LF, a line end at the
    /// very end adds no empty line, and the text ends at its first byte 0.
    void SetText(std::string_view text);
    /// The lines joined by ",", each quoted when it holds a blank, a control character,
    /// a comma or a double quote.
    std::string CommaText() const;

    /// Replaces the lines with the content of the stream from its position to its end, read
    /// until the stream ends (never by its size) or a byte 0 has come, which ends the text.
    void LoadFromStream(Stream& source);
    /// Replaces the lines with the content of the file, opened for reading while others may
    /// read but not write it; a file that cannot be opened raises EFOpenError.
    void LoadFromFile(const std::string& fileName);
    /// Writes Text() to the stream.
    void SaveToStream(Stream& target) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::string> FItems;
};
