// A callback parameter that borrows its callable: no allocation, valid for the duration of the call.
#pragma once

#include <type_traits>
#include <utility>

// Declared but not defined, so that a signature which is not a function type fails to compile.
template <typename Signature>
class function_ref_t;

template <typename Result, typename... Args>
class function_ref_t<Result(Args...)> {
public:
    template <typename Callable>
    function_ref_t(const Callable& callable) requires std::is_invocable_r_v<Result, const Callable&, Args...>
        : object(reinterpret_cast<const void*>(&callable)), thunk(&Call<Callable>)
    {
    }

    Result operator()(Args... args) const { return thunk(object, std::forward<Args>(args)...); }

private:
    // The constructor picks the instance for its callable's type, which is how the cast below can
    // restore the type that `object` no longer shows. The two members therefore belong together.
    template <typename Callable>
    static Result Call(const void* object, Args... args)
    {
        return (*reinterpret_cast<Callable*>(const_cast<void*>(object)))(std::forward<Args>(args)...);
    }

    const void* object;
    Result (*thunk)(const void*, Args...);
};
