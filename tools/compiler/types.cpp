/*
 * Compares, matches and prints types, walking `parts` recursively because field and function types
 * hold other types.
 */
#include "compiler/types.h"

namespace zorvac {
namespace {

// Calls `Name` for the parts, which comes back here for nested functions. A result of `none` is
// left out, as in `fn(float, ...)`.
std::string FunctionName(const type_t& type)
{
    std::string list;
    for (const type_t& parameter : type.parameters())
        list += (list.empty() ? "" : ", ") + parameter.Name();
    if (type.variadic())
        list += list.empty() ? "..." : ", ...";
    return "fn(" + list + ")" + (type.result().tag == tag_t::none ? "" : " -> " + type.result().Name());
}

} // namespace

// Clang 14 crashes on a defaulted comparison of a type that contains itself.
bool type_t::operator==(const type_t& other) const
{
    return tag == other.tag && parts == other.parts && required == other.required && rest == other.rest;
}

bool type_t::Accepts(const type_t& given) const
{
    // Tested before `any`, which would otherwise take the missing result of a function.
    if (given.tag == tag_t::none)
        return false;
    if (tag == tag_t::any)
        return true;
    // Null fits strings, entities, fields and functions, but not numbers or vectors.
    if (given.tag == tag_t::null)
        return tag != tag_t::number && tag != tag_t::vector && tag != tag_t::none;
    // Only the outermost contents count: `field field any` does not take `field field float`.
    if (tag == tag_t::field && given.tag == tag_t::field && contents().tag == tag_t::any)
        return true;
    return *this == given;
}

std::string type_t::Name() const
{
    switch (tag) {
    case tag_t::none: return "nothing";
    case tag_t::string: return "string";
    case tag_t::number: return "float";
    case tag_t::vector: return "vector";
    case tag_t::entity: return "entity";
    case tag_t::field: return "field " + contents().Name();
    case tag_t::function: return FunctionName(*this);
    case tag_t::null: return "null";
    case tag_t::any: break;
    }
    return "any";
}

type_t FieldOf(const type_t& contents)
{
    type_t type(tag_t::field);
    type.parts.push_back(contents);
    return type;
}

} // namespace zorvac
