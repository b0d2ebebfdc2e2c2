// Accounts in a config file: the settings of a server written once, in TOML,
// that fill the options the command line leaves empty.
#pragma once

#include <string>

#include "app/CommandLine.h"
#include "platform/Streams.h"

/// A config file that cannot be used. The message names the file and, where
/// there is one, the line and the key; never a value.
VELTRO_DECLARE_EXCEPTION(EConfigError, EInvalidOption)

/// The config file to read: /CONFIG; else "veltro/config.toml" in the user's
/// config folder (UserConfigFolder); else none (empty).
std::string ConfigFilePath(const TSendOptions& options, const std::string& configFolder);

/// The options, with the values of the account /ACCOUNT names (else the one the
/// file's top-level "default" names, else none) in every option the command
/// line left empty; the account's password, passfile and passcmd only when the
/// command line names no secret source. No file at the path: the options as
/// they are, unless /CONFIG or /ACCOUNT asked for one. The whole file is
/// checked: TOML syntax, unknown keys, values of the wrong type, a missing
/// account, and a password in a file that group or others may read each raise
/// EConfigError; an account with a passcmd or passfile in such a file gives a
/// warning.
TSendOptions ApplyConfigFile(const TSendOptions& options, const std::string& path,
                             Stream& warnings);
