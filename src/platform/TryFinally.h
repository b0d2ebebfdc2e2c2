// A cleanup that runs whether its body raised or not, where a destructor would hide the order
// of the steps.
#pragma once

/// Runs body, then cleanup, also when body raised (the failure then goes on).
template <class Body, class Cleanup> void TryFinally(Body body, Cleanup cleanup) {
    try {
        body();
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
}
