// The help and version texts: `veltro --help`, `-h` or `/?`, and `veltro --version`, each as
// the only argument.
#pragma once

#include <optional>
#include <string>
#include <vector>

/// The program's version, from the build's project version.
std::string VersionText();

/// Every option with its default, the environment, the exit codes and three examples.
std::string UsageText();

/// The text to print instead of a send run: the usage text for "--help", "-h" or "/?" and
/// the version text for "--version" when it is the only argument; none otherwise (any other
/// command line, no arguments included, is a send run).
std::optional<std::string> InformationRequest(const std::vector<std::string>& arguments);
