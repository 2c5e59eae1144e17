// Guards that put things back when a scope ends, also when a frame is abandoned.
#pragma once

#include <type_traits>
#include <utility>

template <typename Action>
class [[nodiscard]] scope_exit_t {
public:
    explicit scope_exit_t(Action action) : action(std::move(action)) {}
    ~scope_exit_t() { action(); }
    scope_exit_t(const scope_exit_t&) = delete;
    scope_exit_t& operator=(const scope_exit_t&) = delete;

private:
    Action action;
};

// Gives a variable a value until the scope ends.
template <typename T>
class [[nodiscard]] scoped_value_t {
public:
    scoped_value_t(T& variable, std::type_identity_t<T> value)
        : variable(variable), saved(std::exchange(variable, std::move(value)))
    {
    }
    ~scoped_value_t() { variable = std::move(saved); }
    scoped_value_t(const scoped_value_t&) = delete;
    scoped_value_t& operator=(const scoped_value_t&) = delete;

private:
    T& variable;
    T saved;
};
