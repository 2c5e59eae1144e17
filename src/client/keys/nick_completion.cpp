/*
 * Turns the tail of a typed line into a player's name. Candidates are found by comparing the tail
 * with each name on the client's scoreboard, stripped of colours; a single hit is written out with
 * its own colours, while several are listed and only their shared start is filled in. The place
 * passed down decides whether quoting matters, since a console line is parsed again as commands
 * and a chat line is not. Two console variables steer it all and are read afresh on each call.
 */
#include "client/keys/nick_completion.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/console/terminal.h"
#include "core/cvar.h"
#include "core/text/color_codes.h"
#include "core/text/utf8.h"

#include <algorithm>

namespace {

cvar_t con_nickcompletion{CVAR_SAVE, "con_nickcompletion", "1", "tab-complete nicks in console and message input"};
cvar_t con_nickcompletion_flags{
    CVAR_SAVE, "con_nickcompletion_flags", "11",
    "Bitfield: 0: add nothing after completion. 1: add the last color after completion. 2: add a quote when starting a "
    "quote instead of the color. 4: will replace 1, will force color, even after a quote. 8: ignore non-alphanumerics. "
    "16: ignore spaces."};

// Bits of con_nickcompletion_flags. Its default of 11 is 1 + 2 + 8, so punctuation in a name may
// be left out while typing, but a space may not.
enum {
    NICKS_ADD_COLOR = 1,
    NICKS_ADD_QUOTE = 2,
    NICKS_FORCE_COLOR = 4,
    NICKS_ALPHANUMERICS_ONLY = 8,
    NICKS_NO_SPACES = 16,
};

// True when at least one of the given bits is set, so a combined mask asks for either, not for
// both.
bool HasFlag(int flags)
{
    return con_nickcompletion_flags.integer & flags;
}

bool IsAlphanumeric(char c)
{
    return IsDigit(c) || (ToLower(c) >= 'a' && ToLower(c) <= 'z');
}

// Whether this character of a name need not be typed.
bool IsDecoration(char c)
{
    return c == ' ' ? HasFlag(NICKS_NO_SPACES) : HasFlag(NICKS_ALPHANUMERICS_ONLY) && !IsAlphanumeric(c);
}

std::string SanitizeString(std::string_view name)
{
    return Con_PlainText(COM_StringDecolorize(name));
}

// How much of `typed` the start of `name` accounts for.
size_t MatchedLength(std::string_view typed, std::string_view name, bool skip_decoration)
{
    // A typed character is compared before decoration is skipped, so decoration that was typed
    // still counts. With punctuation skippable, "xbo" against "[x]Bob" passes over both brackets
    // and gives 3.
    size_t length = 0;
    for (const char c : name) {
        if (length < typed.size() && ToLower(typed[length]) == ToLower(c))
            length++;
        else if (!skip_decoration || !IsDecoration(c))
            break;
    }
    return length;
}

bool CanStartNick(std::string_view line, size_t position)
{
    // A name may also follow a colour code of one digit, so that "^1bo" can complete from "bo".
    return position == 0 || Contains(" \"';", line.substr(position - 1, 1)) ||
           (position >= 2 && line[position - 2] == COLOR_TAG && IsDigit(line[position - 1]));
}

// Empty when there is none.
std::string_view LastColorCode(std::string_view text)
{
    std::string_view last;
    while (!text.empty()) {
        const color_code_t code = COM_ParseColorCode(text);
        if (code.kind == color_code_t::kind_t::indexed || code.kind == color_code_t::kind_t::rgb)
            last = text.substr(0, code.length);
        // At least one byte goes each round, or text that is no colour code would hold the loop
        // forever.
        text.remove_prefix(std::max<size_t>(code.length, 1));
    }
    return last;
}

std::string_view LastColorCodeOr(std::string_view text, std::string_view none)
{
    const std::string_view color = LastColorCode(text);
    return color.empty() ? none : color;
}

void Nicks_AddLastColor(std::string& line, std::string_view before_name)
{
    const bool closes_quote = HasFlag(NICKS_ADD_QUOTE) && before_name.ends_with('"');
    if (closes_quote)
        line += '"';
    // After a closing quote only the forcing bit adds a colour; otherwise either colour bit does.
    if (!HasFlag(closes_quote ? NICKS_FORCE_COLOR : NICKS_ADD_COLOR | NICKS_FORCE_COLOR))
        return;

    // A colour code that ends the name colours nothing, so it gives way to the restored one:
    // "^2bob^1" becomes "^2bob^2".
    if (const std::string_view own = LastColorCode(line); own.end() == std::string_view(line).end())
        line.resize(line.size() - own.size());
    line += LastColorCodeOr(before_name, "^7");
}

// Whether the quote that ends the text opens one, as the command line reads it: a semicolon after it would end no
// command.
bool OpensQuote(std::string_view text)
{
    if (!text.ends_with('"'))
        return false;
    const std::string probe = std::string(text) + ';';
    for (std::string_view rest = probe;;) {
        const size_t length = Cmd_LineLength(rest);
        // The added semicolon is the last byte. If the command's length takes it in, a quote was
        // open; if the length stops just before it, it was a separator. Thus `say "` gives true
        // and `say "a"` false.
        if (length + 1 >= rest.size())
            return length == rest.size();
        rest.remove_prefix(length + 1);
    }
}

} // namespace

bool Nicks_NeedsQuotes(std::string_view name)
{
    return Contains(name, "//") || std::any_of(name.begin(), name.end(), [](char c) {
               return IsWhitespace(c) || Contains(";\"$", {&c, 1});
           });
}

void Nicks_Init()
{
    Cvar_RegisterVariables({&con_nickcompletion, &con_nickcompletion_flags});
}

std::vector<nick_match_t> Nicks_FindMatches(std::string_view typed)
{
    std::vector<nick_match_t> matches;
    if (!con_nickcompletion)
        return matches;

    for (const auto& player : cl.scores) {
        const std::string plain = SanitizeString(player.name);
        // Starts are tried from the left and the first hit ends the search, so a player is listed
        // once, with the longest tail that fits. For "say big bo" and "Big Bob" that is offset 4.
        // A name that is empty once stripped never matches.
        for (size_t start = 0; start < typed.size() && !plain.empty(); start++) {
            if (CanStartNick(typed, start) && start + MatchedLength(typed.substr(start), plain, true) == typed.size()) {
                matches.push_back({std::string(player.name.view()), plain, start});
                break;
            }
        }
    }
    return matches;
}

std::string Nicks_CommonStart(std::span<const nick_match_t> matches)
{
    // Needs at least one match. Both candidates begin as the first name, whose letter case they
    // keep, and shrink with each further name.
    std::string exact = matches.front().plain, undecorated = exact;
    std::erase_if(undecorated, IsDecoration);
    for (const nick_match_t& match : matches) {
        exact.resize(MatchedLength(exact, match.plain, false));
        undecorated.resize(MatchedLength(undecorated, match.plain, true));
    }
    // The undecorated form wins only if it gives more readable characters. By default "[x]Bob" and
    // "xBobby" share nothing exactly but "xBob" undecorated, while "Big-Bob" and "Big-Bill" tie at
    // 4 and keep "Big-B".
    const size_t readable =
        std::count_if(exact.begin(), exact.end(), [](char c) { return IsAlphanumeric(c) || c == ' '; });
    std::string common =
        HasFlag(NICKS_ALPHANUMERICS_ONLY | NICKS_NO_SPACES) && undecorated.size() > readable ? undecorated : exact;
    // Names that differ inside a character share only the characters before it.
    common.resize(common.size() - UTF8_UnfinishedCharLength(common));
    return common;
}

std::string Nicks_CompleteOne(std::string_view typed, const nick_match_t& match, nick_place_t place)
{
    const std::string_view before = typed.substr(0, match.start);
    const bool in_quote = place == nick_place_t::command && OpensQuote(before);
    // With default flags, `tell big` becomes `tell "Big Bob" `. If the user has already opened the
    // quote, the name goes inside it instead, and Nicks_AddLastColor may close it.
    if (place == nick_place_t::command && !in_quote && Nicks_NeedsQuotes(match.raw)) {
        // As though the quote had been typed, which the name closes: a colour after it would be a word of its own.
        std::string line = std::string(before) + '"' + Cmd_QuoteString(match.raw) + '"';
        if (HasFlag(NICKS_FORCE_COLOR))
            line += LastColorCodeOr(before, "^7");
        return line + ' ';
    }
    std::string line = std::string(before) + (in_quote ? Cmd_QuoteString(match.raw) : match.raw);
    Nicks_AddLastColor(line, before);
    return line + ' ';
}

std::string Con_CompleteNickName(std::string_view line, nick_place_t place)
{
    const std::vector<nick_match_t> matches = Nicks_FindMatches(line);
    if (matches.empty())
        return std::string(line);
    if (matches.size() == 1)
        return Nicks_CompleteOne(line, matches.front(), place);

    Con_Printf("\n%i possible nicks:\n", static_cast<int>(matches.size()));
    for (const nick_match_t& match : matches)
        Con_Printf("%s\n", match.raw.c_str());
    const std::string shared = Nicks_CommonStart(matches);
    // A shared start that needs quotes is not put in, as the name is still unfinished and the rest
    // has yet to be typed; the candidates are listed all the same.
    if (place == nick_place_t::command && Nicks_NeedsQuotes(shared))
        return std::string(line);
    return std::string(line.substr(0, matches.front().start)) + shared;
}
