// The values of a ZorvaC program, and typed handles to the fields and globals that hold them.
#pragma once

#include "core/math/vector.h"

#include <cstdint>

// The unit of a machine's memory.
union [[gnu::may_alias]] prvm_word_t {
    int32_t integer;
    float real;
};

// Each of these is one word that the program may have filled with anything. 0 is "none", and tests false.

// Read with PRVM_GetString.
struct prvm_string_t {
    int32_t number;

    explicit operator bool() const { return number != 0; }
    bool operator==(const prvm_string_t&) const = default;
};

// Read with PRVM_EDICT_NUM; a prvm_edict_t converts to it. 0 is the world.
struct prvm_entity_t {
    int32_t number;

    explicit operator bool() const { return number != 0; }
    bool operator==(const prvm_entity_t&) const = default;
};

// Run with PRVM_Call.
struct prvm_func_t {
    int32_t number;

    explicit operator bool() const { return number != 0; }
    bool operator==(const prvm_func_t&) const = default;
};

// int32_t is the bare word.
template <typename T>
concept prvm_value = std::same_as<T, float> || std::same_as<T, vec3_t> || std::same_as<T, prvm_string_t> ||
    std::same_as<T, prvm_entity_t> || std::same_as<T, prvm_func_t> || std::same_as<T, int32_t>;

template <prvm_value T>
inline constexpr int PRVM_WORDS = sizeof(T) / sizeof(prvm_word_t);

// Where a T lies in every entity. Tests false for a field that the program lacks. A host names its fixed layout so:
//     inline constexpr prvm_field_t<vec3_t> origin{10};
template <prvm_value T>
struct prvm_field_t {
    int offset = -1;

    constexpr explicit operator bool() const { return offset >= 0; }
};

// The same for a global.
template <prvm_value T>
struct prvm_global_t {
    int offset = -1;

    constexpr explicit operator bool() const { return offset >= 0; }
};

// A run of words reached through handles of one kind: an entity's fields, or a machine's globals. Like a span it does
// not own them, and is not made read-only by const. The words stay where they are until the machine is reset, so a
// reference may be kept across calls into the program.
// (Handle's parameter must stay unconstrained: with prvm_value there, GCC 12 lets every type satisfy that concept.)
template <template <typename> class Handle>
struct prvm_words_t {
    prvm_word_t* words = nullptr;

    // For a handle that is known to be present.
    template <prvm_value T>
    T& operator[](Handle<T> handle) const
    {
        return *reinterpret_cast<T*>(words + handle.offset);
    }

    // For one that the program may lack: null, the fallback, or no write.
    template <prvm_value T>
    T* find(Handle<T> handle) const
    {
        return handle ? &(*this)[handle] : nullptr;
    }
    template <prvm_value T>
    T get(Handle<T> handle, std::type_identity_t<T> fallback = {}) const
    {
        return handle ? (*this)[handle] : fallback;
    }
    template <prvm_value T>
    void set(Handle<T> handle, std::type_identity_t<T> value) const
    {
        if (handle)
            (*this)[handle] = value;
    }
};
