/*
 * Reads and edits texts of \key\value pairs without unpacking them. Lookups and printing walk from
 * the front with TakePair, which shortens the view it is given by one pair each time.
 * InfoString_WithValue walks the same way to find where the old pair lies, then builds a new
 * string around that place, so the text passed in is not changed.
 */
#include "core/text/info_string.h"

#include "core/console.h"

namespace {

struct pair_t {
    std::string_view key;
    std::optional<std::string_view> value; // none when the text ends inside the key
};

// The text must not be empty, as its first byte is dropped unchecked. Leaves `info` at the next
// backslash or at its end.
std::string_view TakeField(std::string_view& info)
{
    info.remove_prefix(1);
    const std::string_view field = info.substr(0, info.find('\\'));
    info.remove_prefix(field.size());
    return field;
}

// `info` begins with a backslash.
pair_t TakePair(std::string_view& info)
{
    pair_t pair{TakeField(info)};
    if (!info.empty())
        pair.value = TakeField(info);
    return pair;
}

} // namespace

std::optional<std::string_view> InfoString_FindValue(std::string_view info, std::string_view key)
{
    while (info.starts_with('\\')) {
        if (const pair_t pair = TakePair(info); pair.key == key)
            return pair.value;
    }
    return {};
}

std::string_view InfoString_GetValue(std::string_view info, std::string_view key)
{
    if (Contains(key, "\\"))
        Con_Printf("InfoString_GetValue: key name \"%s\" contains \\ which is not possible in an infostring\n",
                   std::string(key).c_str());
    else if (Contains(key, "\""))
        Con_Printf("InfoString_GetValue: key name \"%s\" contains \" which is not allowed in an infostring\n",
                   std::string(key).c_str());
    else if (key.empty())
        Con_Print("InfoString_GetValue: can not look up a key with no name\n");
    else
        return InfoString_FindValue(info, key).value_or("");
    return "";
}

std::optional<std::string> InfoString_WithValue(std::string_view info, size_t size, std::string_view key,
                                                std::string_view value)
{
    const auto refuse = [&](const char* format) {
        Con_Printf(format, std::string(key).c_str(), std::string(value).c_str());
        return std::nullopt;
    };
    if (Contains(key, "\\") || Contains(value, "\\"))
        return refuse(
            "InfoString_SetValue: \"%s\" \"%s\" contains \\ which is not possible to store in an infostring\n");
    if (Contains(key, "\"") || Contains(value, "\""))
        return refuse("InfoString_SetValue: \"%s\" \"%s\" contains \" which is not allowed in an infostring\n");
    if (key.empty())
        return refuse("InfoString_SetValue: can not set a key with no name\n");

    std::string_view after = info;
    size_t place = 0;
    // On a match TakePair has already moved `after` past the old pair, but the body is not run, so
    // `place` still marks where that pair starts. Without a match in a well-formed text `place`
    // reaches the end, and the new pair is appended.
    while (after.starts_with('\\') && TakePair(after).key != key)
        place = info.size() - after.size();

    // The 2 stands for the two backslashes, and an equal size is refused because the terminator
    // needs a byte. Setting a to 10 in \a\1\b\2 takes 0 + 1 + 2 + 2 + 4 = 9 bytes, so `size` must
    // be at least 10.
    if (place + key.size() + value.size() + 2 + after.size() >= size)
        return refuse("InfoString_SetValue: no room for \"%s\" \"%s\" in infostring\n");

    std::string result(info.substr(0, place));
    if (!value.empty())
        result.append("\\").append(key).append("\\").append(value);
    return result.append(after);
}

void InfoString_Print(std::string_view info)
{
    using field_t = fixed_string_t<2048>;
    while (!info.empty()) {
        const pair_t pair = info.starts_with('\\') ? TakePair(info) : pair_t{};
        if (!pair.value) {
            Con_Print("InfoString_Print: corrupt string\n");
            return;
        }
        // The views have no terminator for %s, hence the copies, which cut at 2,047 characters.
        Con_Printf("%20s %s\n", field_t(pair.key).c_str(),
                   pair.value->empty() ? "NO VALUE" : field_t(*pair.value).c_str());
    }
}
