// Completing players' names, whatever colours and decorations they carry.
#pragma once

#include "core/text/string.h"

#include <vector>

struct nick_match_t {
    std::string raw;
    std::string plain; // no colour codes, and ASCII for the console font's glyphs
    size_t start;      // of the typed text that it matches
};

void Nicks_Init();

// The players whose names the end of `typed` begins.
std::vector<nick_match_t> Nicks_FindMatches(std::string_view typed);

// What several matches have in common.
std::string Nicks_CommonStart(std::span<const nick_match_t> matches);

// Whether the name, put in a command as it is, would be more than one plain word: it would end the command, begin a
// comment, have a variable's value put in, or be split in several.
bool Nicks_NeedsQuotes(std::string_view name);

// A chat line is sent as one message; a console line is run as commands, where the name is to stay one argument.
enum class nick_place_t { chat, command };

// `typed` with the one match written out, the colour restored, and a space. In a command a name that holds what the
// command line would read as more than a word is put in quotes, as is a quote's content.
std::string Nicks_CompleteOne(std::string_view typed, const nick_match_t& match, nick_place_t place);

// The chat line, completed as far as it can be; several candidates are listed on the console. The line of commandmode
// is a command.
std::string Con_CompleteNickName(std::string_view line, nick_place_t place = nick_place_t::chat);
