// The POSIX home's answers that come from the environment.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

/// Sets (or, with no value, removes) an environment variable for one test and restores it.
class ScopedVariable {
public:
    // The old value is copied before Set runs, because changing the environment may invalidate the
    // pointer that getenv returned. If the variable was absent, FOld stays without a value and the
    // destructor removes the variable again.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : FName(name) {
        if (const char* old = std::getenv(name)) {
            FOld = old;
        }
        Set(value);
    }
    ~ScopedVariable() { Set(FOld); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void Set(const std::optional<std::string>& value) {
        // No value means the variable is removed, which is not the same state as a variable set to
        // an empty text.
        if (value) {
            ::setenv(FName, value->c_str(), 1);
        } else {
            ::unsetenv(FName);
        }
    }

    // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
    const char* FName;
    std::optional<std::string> FOld;
};

struct ConfigFolderCase {
    std::optional<std::string> ConfigHome;
    std::optional<std::string> Home;
    std::string Expected;
};

class UserConfigFolderTest : public testing::TestWithParam<ConfigFolderCase> {};

TEST_P(UserConfigFolderTest, XdgConfigHomeElseDotConfigInHomeElseNone) {
    const ConfigFolderCase& c = GetParam();
    // Both variables are pinned, so the developer's own environment can't affect the answer. With
    // /x and /h the result is /x; with the first removed it is /h/.config.
    ScopedVariable configHome("XDG_CONFIG_HOME", c.ConfigHome);
    ScopedVariable home("HOME", c.Home);
    EXPECT_EQ(UserConfigFolder(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Environment, UserConfigFolderTest,
                         testing::Values(ConfigFolderCase{"/x", "/h", "/x"},
                                         ConfigFolderCase{"", "/h", "/h/.config"},
                                         ConfigFolderCase{std::nullopt, "/h", "/h/.config"},
                                         ConfigFolderCase{std::nullopt, "", ""},
                                         ConfigFolderCase{std::nullopt, std::nullopt, ""}));

} // namespace
