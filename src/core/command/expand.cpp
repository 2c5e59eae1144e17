// $ references in command text, and quoting text so that it survives them.
#include "core/command/registry.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/text/tokenizer.h"

#include <algorithm>

namespace {

// An unbraced name ends at the first character not listed here, so "$map.bsp" refers to "map". The
// symbols * # - are included for the argument forms, such as "$*", "$#" and "$2-".
constexpr std::string_view NAME_CHARACTERS = "#*0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";

struct value_t {
    std::string_view text;
    // Goes in unquoted unless "q" is asked for, so that its words stay separate arguments.
    bool is_argument_list = false;
    cmd_owner_t owner = cmd_owner_t::player; // whose line gave a cvar its value
};

struct expansion_t {
    std::string text;
    cmd_owner_t owner;
};

// Parses and drops the words before `first`, then hands back the raw remainder with its quotes
// intact: for arguments a "b c" d, 2 gives "b c" d. Asking one past the last word gives an empty
// value, and further still gives none.
std::optional<value_t> ArgumentsFrom(int first)
{
    std::string_view rest = Cmd_Args();
    for (int i = 1; i < first; i++) {
        if (!COM_ParseToken_Console(rest))
            return {};
    }
    return value_t{rest.substr(std::min(rest.find_first_not_of(" \t\r\n"), rest.size())), true};
}

std::optional<value_t> LookupArgument(std::string_view name)
{
    if (name == "*")
        return value_t{Cmd_Args(), true};
    if (name == "#")
        return value_t{COM_FormatTemp("%d", Cmd_Argc())};

    const size_t digits = std::min(name.find_first_not_of("0123456789"), name.size());
    const int number = COM_ToInt(name);
    if (digits > 0 && name.substr(digits) == "-")
        return ArgumentsFrom(number);
    // An index past the last argument gives no value here, and the caller then tries the name as a
    // cvar.
    if (digits > 0 && digits == name.size() && number < Cmd_Argc())
        return value_t{Cmd_Argv(number)};
    return {};
}

std::optional<value_t> Cmd_LookupVariable(std::string_view name, const cmd_alias_t* alias)
{
    if (const auto argument = alias ? LookupArgument(name) : std::nullopt)
        return argument;
    // A private cvar counts as not found, which keeps its value out of command text.
    if (const cvar_t* var = Cvar_FindVar(name); var && !(var->flags & CVAR_PRIVATE))
        return value_t{var->string, false, var->value_owner};
    return {};
}

// `reference` is a name, or $ and the name of a name; then, after a space, perhaps "q" or "asis".
std::optional<expansion_t> Cmd_ExpandVariable(std::string_view reference, const cmd_alias_t* alias)
{
    const std::string name(reference.substr(0, reference.find(' ')));
    const bool has_function = name.size() < reference.size();
    const std::string function(reference.substr(name.size() + has_function));

    auto value = Cmd_LookupVariable(std::string_view(name).substr(name.starts_with('$')), alias);
    // If x holds "volume", "${$x}" gives the value of volume. Whoever set x chose what is read, so
    // the result takes the higher owner of the two.
    if (value && name.starts_with('$')) {
        const cmd_owner_t named_by = value->owner;
        value = Cmd_LookupVariable(value->text, alias);
        if (value)
            value->owner = std::max(value->owner, named_by);
    }
    if (!value) {
        if (alias)
            Con_Printf("Warning: Could not expand $%s in alias %s\n", name.c_str(), alias->name.c_str());
        else
            Con_Printf("Warning: Could not expand $%s\n", name.c_str());
        return {};
    }

    // Without a function, a single value is quoted and an argument list is not. With one, only "q"
    // quotes; an unknown name warns and then acts like "asis".
    if (has_function ? function == "q" : !value->is_argument_list)
        return expansion_t{Cmd_QuoteString(value->text, "\"\\"), value->owner};
    if (has_function && function != "asis")
        Con_Printf("Unknown variable function %s\n", function.c_str());
    return expansion_t{std::string(value->text), value->owner};
}

// `text` begins with a dollar sign. Returns how much of it was used.
size_t ExpandReference(line_string_t& out, std::string_view text, const cmd_alias_t* alias, cmd_owner_t& owner)
{
    size_t length;
    std::optional<expansion_t> value;
    if (text.starts_with("$$") || text == "$") {
        length = std::min<size_t>(text.size(), 2);
        value = expansion_t{"$", cmd_owner_t::player};
    } else if (text.starts_with("${")) {
        const size_t closing = text.find('}');
        // With no closing brace the rest of the text is copied as it stands, without a warning.
        length = closing == std::string_view::npos ? text.size() : closing + 1;
        if (closing != std::string_view::npos)
            value = Cmd_ExpandVariable(text.substr(2, closing - 2), alias);
    } else {
        length = std::min(text.find_first_not_of(NAME_CHARACTERS, 1), text.size());
        value = Cmd_ExpandVariable(text.substr(1, length - 1), alias);
    }
    out += value ? value->text : text.substr(0, length);
    if (value)
        owner = std::max(owner, value->owner);
    return length;
}

} // namespace

// Makes a single pass: a $ inside an inserted value is not expanded again here. Returns the
// highest owner among the values used, which ExecuteAlias needs to decide whose line the result
// is. Text left when `out` is full is dropped.
cmd_owner_t Cmd_ExpandText(line_string_t& out, std::string_view text, const cmd_alias_t* alias)
{
    cmd_owner_t owner = cmd_owner_t::player;
    while (!text.empty() && out.room() > 0) {
        const std::string_view plain = text.substr(0, text.find('$'));
        out += plain;
        text.remove_prefix(plain.size());
        if (!text.empty())
            text.remove_prefix(ExpandReference(out, text, alias, owner));
    }
    return owner;
}

std::string Cmd_QuoteString(std::string_view text, std::string_view quote_set)
{
    std::string quoted;
    for (const char c : text) {
        // Line ends would split a quoted value into separate commands. The set "$" is for a whole
        // alias body, whose line ends must stay.
        if ((c == '\n' || c == '\r') && quote_set != "$")
            continue;
        // A dollar is escaped by doubling, which ExpandReference turns back into one; the others
        // take a backslash.
        if (quote_set.find(c) != std::string_view::npos)
            quoted += c == '$' ? '$' : '\\';
        quoted += c;
    }
    return quoted;
}
