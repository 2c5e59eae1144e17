/*
 * Makes constant values and gives them, along with other globals and strings, their places in the
 * program's tables.
 */
#include "compiler/module.h"

#include <algorithm>
#include <bit>

namespace zorvac {

float value_t::number(int component) const
{
    return std::bit_cast<float>(bits[component]);
}

value_t Constant(const type_t& type, uint32_t bits)
{
    value_t value;
    value.type = type;
    value.bits[0] = bits;
    return value;
}

value_t NumberConstant(float number)
{
    return Constant(tag_t::number, std::bit_cast<uint32_t>(number));
}

value_t VectorConstant(float x, float y, float z)
{
    value_t value = Constant(tag_t::vector);
    value.bits = std::bit_cast<words_t>(std::array{x, y, z});
    return value;
}

int module_t::Allocate(int count)
{
    const int first = static_cast<int>(program.globals.size());
    program.globals.resize(first + count);
    return first;
}

int module_t::PoolConstant(const value_t& constant)
{
    const int count = constant.type.words();
    // The key is the size and the raw bits, not the type, so constants of different types can
    // share a word, while 0 and -0 stay apart.
    const auto [entry, is_new] = constants_.try_emplace({count, constant.bits});
    if (is_new) {
        entry->second = Allocate(count);
        // Allocate may move the globals, so the iterator is taken only after it.
        std::copy_n(constant.bits.begin(), count, program.globals.begin() + entry->second);
    }
    return entry->second;
}

int module_t::PoolString(const std::string& text)
{
    const auto [entry, is_new] = strings_.try_emplace(text);
    if (is_new)
        entry->second = program.AddString(text);
    // Numbers start at 1 because the table begins with a terminator, so even an empty text differs
    // from the null string.
    return entry->second;
}

} // namespace zorvac
