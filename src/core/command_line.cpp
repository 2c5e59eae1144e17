/*
 * Copies the words that the program was started with, searches them, and joins them into the text
 * of a cvar. COM_SetCommandLine comes first, since the rest reads the count and pointers that it
 * sets. The cvar must be registered before it is published.
 */
#include "core/command_line.h"

#include "core/cvar.h"

#include <algorithm>

int com_argc;
const char* const* com_argv;

namespace {

cvar_t cmdline{0, "cmdline", "0", "contains commandline the engine was launched with"};

constexpr int MAX_SHOWN_WORDS = 50;

std::vector<std::string> word_copies;
std::vector<const char*> word_pointers;

bool NamesPrivateCvar(std::string_view word)
{
    // One leading plus is dropped, so "+name" and "name" find the same cvar.
    const cvar_t* var = Cvar_FindVar(word.substr(word.starts_with('+')));
    return var && (var->flags & CVAR_PRIVATE);
}

} // namespace

void COM_SetCommandLine(std::span<const char* const> words)
{
    word_copies = std::vector<std::string>(words.begin(), words.end());
    word_pointers.clear();
    // The pointers lead into word_copies, so they are taken once it is complete and hold only
    // until it changes.
    for (const std::string& word : word_copies)
        word_pointers.push_back(word.c_str());
    com_argc = static_cast<int>(word_pointers.size());
    com_argv = word_pointers.data();
}

int COM_CheckParm(std::string_view word)
{
    for (int i = 1; i < com_argc; i++) {
        if (com_argv[i] == word)
            return i;
    }
    return 0;
}

std::optional<zstring_t> COM_ParmValue(std::string_view word)
{
    const int index = COM_CheckParm(word);
    if (index == 0 || index + 1 == com_argc)
        return {};
    return com_argv[index + 1];
}

std::string COM_CommandLineText()
{
    std::string text;
    for (int i = 0; i < std::min(com_argc, MAX_SHOWN_WORDS); i++) {
        // Masks the whole word that follows a private cvar's name; word 0 has none before it.
        const bool secret = i > 0 && NamesPrivateCvar(com_argv[i - 1]);
        const std::string word = secret ? CVAR_MASKED_VALUE : Cvar_MaskPrivateValues(com_argv[i]);
        if (i > 0)
            text += ' ';
        text += Contains(word, " ") ? '"' + word + '"' : word;
    }
    return text.substr(0, line_string_t::capacity());
}

void COM_Init_Commands()
{
    Cvar_RegisterVariable(cmdline);
}

void COM_PublishCommandLine()
{
    Cvar_SetQuick(cmdline, COM_CommandLineText());
}
