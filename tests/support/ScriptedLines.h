// A line source that plays given lines one by one, standing in for a connection's line reads.
#pragma once

#include <string>

#include "platform/StringList.h"

class ScriptedLines {
public:
    explicit ScriptedLines(StringList lines) : FLines(std::move(lines)) {}

    /// The next line; past the last one raises EIdConnClosedGracefully, as a connection
    /// closed by its peer does.
    std::string operator()();
    /// How many lines have been read.
    int Consumed() const { return FNext; }

private:
    StringList FLines;
    int FNext = 0;
};
