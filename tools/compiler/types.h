// The types of ZorvaC.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace zorvac {

// The first seven are the type tags of a program file.
enum class tag_t { none, string, number, vector, entity, field, function, null, any };

struct type_t {
    type_t(tag_t tag = tag_t::none) : tag(tag) {}

    tag_t tag;
    std::vector<type_t> parts; // a field's contents; a function's result, then its parameters
    size_t required = 0;       // the parameters after these may be left out
    tag_t rest = tag_t::none;  // the type of any further arguments

    const type_t& contents() const { return parts[0]; }
    const type_t& result() const { return parts[0]; }
    std::span<const type_t> parameters() const { return std::span(parts).subspan(1); }
    bool variadic() const { return rest != tag_t::none; }
    int words() const { return tag == tag_t::vector ? 3 : 1; }

    bool operator==(const type_t& other) const;

    // Whether a value of type `given` may be stored here.
    bool Accepts(const type_t& given) const;

    // As it is written in source.
    std::string Name() const;
};

type_t FieldOf(const type_t& contents);

} // namespace zorvac
