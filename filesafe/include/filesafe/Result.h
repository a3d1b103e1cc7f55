#pragma once
// What an operation beneath a held folder gives: its value, or the Error that
// stopped it, never both. Returned by value; the operator's line is
// error().message(<how the operator knows the folder>).

#include "filesafe/Error.h"

#include <cerrno>
#include <utility>
#include <variant>

namespace filesafe {

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state(std::in_place_index<0>, std::move(value)) {}
    // A failure; an Error that records none fails with EIO, so that a
    // failure is never taken for a value.
    Result(Error error) : state(std::in_place_index<1>, failure(std::move(error))) {}

    bool ok() const { return state.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    T& value() & { return std::get<0>(state); }
    const T& value() const& { return std::get<0>(state); }
    T&& value() && { return std::get<0>(std::move(state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Why it failed; an Error of no failure when ok().
    const Error& error() const
    {
        static const Error none;
        return ok() ? none : std::get<1>(state);
    }

private:
    static Error failure(Error error)
    {
        if (!error.failed())
            error.error = EIO;
        return error;
    }

    std::variant<T, Error> state;
};

// What an operation that gives no value gives: nothing, or the Error that
// stopped it.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    // A failure; an Error that records none fails with EIO.
    Result(Error error) : error_(std::move(error))
    {
        if (!error_.failed())
            error_.error = EIO;
    }

    bool ok() const { return !error_.failed(); }
    explicit operator bool() const { return ok(); }
    // Why it failed; an Error of no failure when ok().
    const Error& error() const { return error_; }

private:
    Error error_;
};

} // namespace filesafe
