/*
 * Checks how the character locale is chosen from environment variables and how the system object
 * in use can be replaced for a time. A map-backed subclass stands in for the process environment,
 * so locale cases need no change to real variables. The last test reads the real environment
 * through the default object.
 */
#include "platform/SystemInfo.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using Environment = std::map<std::string, std::string>;

class FakeEnvironment : public SystemInfo {
public:
    explicit FakeEnvironment(Environment values) : FValues(std::move(values)) {}
    // CharacterLocale gets its variables through this override. A missing name gives the same
    // empty text as a variable set to nothing.
    std::string EnvironmentValue(const char* name) const override {
        auto it = FValues.find(name);
        return it == FValues.end() ? "" : it->second;
    }

private:
    Environment FValues;
};

} // namespace

TEST(SystemInfo, CharacterLocaleTakesLcAllThenLcCtypeThenLang) {
    // An empty value counts as unset: with LC_ALL and LC_CTYPE empty, the search goes on to LANG
    // and gives uk_UA. LC_MESSAGES plays no part.
    struct Case {
        Environment Variables;
        std::string Expected;
    } cases[] = {
        {{{"LC_ALL", "ru_RU"}, {"LC_CTYPE", "ja_JP"}, {"LANG", "de_DE"}}, "ru_RU"},
        {{{"LC_CTYPE", "ja_JP"}, {"LANG", "de_DE"}}, "ja_JP"},
        {{{"LANG", "de_DE"}}, "de_DE"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "uk_UA"}}, "uk_UA"},
        {{{"LC_MESSAGES", "ko_KR"}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FakeEnvironment(c.Variables).CharacterLocale(), c.Expected);
    }
}

TEST(SystemInfo, ScopedReplacementsNestAndRestore) {
    FakeEnvironment outer(Environment{{"LANG", "outer"}});
    FakeEnvironment inner(Environment{{"LANG", "inner"}});
    const SystemInfo* real = &CurrentSystemInfo();
    {
        // The replacement is used by reference, as the address check shows, so it must outlive the
        // scope. Nested scopes end in reverse order, each putting back the object that was current
        // before it.
        ScopedSystemInfo first(outer);
        EXPECT_EQ(&CurrentSystemInfo(), &outer);
        {
            ScopedSystemInfo second(inner);
            EXPECT_EQ(CurrentSystemInfo().CharacterLocale(), "inner");
        }
        EXPECT_EQ(CurrentSystemInfo().CharacterLocale(), "outer");
    }
    EXPECT_EQ(&CurrentSystemInfo(), real);
}

TEST(SystemInfo, EnvironmentValueReadsTheProcessEnvironment) {
    const char* path = std::getenv("PATH");
    // Stops here if PATH is unset, because comparing a string with a null pointer below would be
    // undefined.
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(CurrentSystemInfo().EnvironmentValue("PATH"), path);
    EXPECT_EQ(CurrentSystemInfo().EnvironmentValue("VELTRO_SURELY_UNSET_VARIABLE"), "");
}
