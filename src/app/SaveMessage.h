// /SAVE[file|-]: the message written to a file (or standard output) instead of being sent.
#pragma once

#include <string>

class TIdMessage;

/// Writes the message as the SMTP client would send it after DATA (the header block, a blank
/// line and the body, lines ending in CR LF), before the dots of RFC 5321's transparency are
/// added and without the end-of-data line, into the file target (created or emptied), or to
/// standard output for "-". mailAgent becomes the X-Mailer header as a send would set it.
void SaveMessage(TIdMessage& msg, const std::string& mailAgent, const std::string& target);
