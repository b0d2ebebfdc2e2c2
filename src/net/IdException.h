// The root of the component exception tree and the conditional raise operations.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"

/// Root of the component exception tree.
VELTRO_DECLARE_EXCEPTION(EIdExceptionBase, Exception)
/// Parent of every component failure.
VELTRO_DECLARE_EXCEPTION(EIdException, EIdExceptionBase)

/// Raises an exception of class E with the message.
template <class E> [[noreturn]] void RaiseError(const std::string& message) {
    throw E(message);
}

/// Raises E with the message when the condition holds.
template <class E> void RaiseIf(bool condition, const std::string& message) {
    if (condition) {
        throw E(message);
    }
}

/// Raises E with the message unless the condition holds.
template <class E> void RaiseUnless(bool condition, const std::string& message) {
    RaiseIf<E>(!condition, message);
}

/// Raises E with the message when the reference is set.
template <class E> void RaiseIfPresent(const void* reference, const std::string& message) {
    RaiseIf<E>(reference != nullptr, message);
}

/// Raises E with the message when the reference is null.
template <class E> void RaiseIfAbsent(const void* reference, const std::string& message) {
    RaiseIf<E>(reference == nullptr, message);
}

/// Raises E with the message when value lies outside min..max (both inclusive).
template <class E>
void RaiseIfOutside(int64_t value, int64_t min, int64_t max, const std::string& message) {
    RaiseIf<E>(value < min || value > max, message);
}
