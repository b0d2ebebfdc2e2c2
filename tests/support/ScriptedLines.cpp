/*
 * Hands out the stored lines in order, then raises the closed-connection error.
 */
#include "support/ScriptedLines.h"

#include "net/IdExceptionCore.h"
#include "net/IdResourceStrings.h"

std::string ScriptedLines::operator()() {
    RaiseIf<EIdConnClosedGracefully>(FNext >= FLines.Count(), RSConnectionClosedGracefully);
    return FLines[FNext++];
}
