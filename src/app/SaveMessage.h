// /SAVE[file|-]: the message written to a file (or standard output) instead of being sent.
#pragma once

#include <string>

class TIdMessage;

/// Writes the message as the SMTP client would send it after DATA (the header block, a blank
/// line and the body, lines ending in CR LF), before the dots of RFC 5321's transparency are
/// added and without the end-of-data line, into the file target, or to standard output for
/// "-". The file is replaced only by a complete message: a failure leaves no new file and an
/// existing one untouched. mailAgent becomes the X-Mailer header as a send would set it.
void SaveMessage(TIdMessage& msg, const std::string& mailAgent, const std::string& target);
