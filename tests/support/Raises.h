// Runs an action that must raise E and gives the message it was raised with.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

/// The message of the E the action raised; a test failure when it raised nothing or another
/// class than E (or one derived from it).
template <class E, class F> std::string MessageOf(F&& action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    ADD_FAILURE() << "nothing was raised, expected " << typeid(E).name();
    return {};
}
