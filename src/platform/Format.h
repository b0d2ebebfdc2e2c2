// Formatting of message texts with "%s" and "%d" placeholders.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

/// One argument of Format: any text or integer, kept as its decimal or textual form.
class FormatArg {
public:
    FormatArg(std::string_view text) : FText(text) {}
    FormatArg(const std::string& text) : FText(text) {}
    FormatArg(const char* text) : FText(text) {}
    template <std::integral T> FormatArg(T value) : FText(std::to_string(value)) {}

    const std::string& Text() const { return FText; }

private:
    std::string FText;
};

/// Replaces each "%s" or "%d" with the next argument, in order; "%%" gives "%".
/// A placeholder without an argument is left out; any other "%" is copied unchanged.
std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args);
