// Splitting a text into tokens, which the machine keeps until the next splitting.
#include "core/text/tokenizer.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"
#include "vm/storage.h"

#include <algorithm>

namespace {

constexpr size_t MAX_TOKENS = 8192;

// Forgets the old tokens, and returns the text to split. It is read a character at a time, which counts against the
// run's limit of statements: a loop that split 16 KB a call went on for minutes within the limit.
std::string_view StartTokenizing()
{
    prog->storage->tokens.list.clear();
    prog->storage->tokens.texts.clear();
    const std::string_view text = VM_ArgString(0).substr(0, MAX_INPUTLINE - 1);
    VM_ChargeStatements(text.size() * VM_CHARACTER_STATEMENTS);
    return text;
}

// False when there is no room for another.
bool AddToken(std::string_view text, size_t begin, size_t end)
{
    prvm_tokens_t& tokens = prog->storage->tokens;
    tokens.list.push_back({tokens.texts.size(), text.size(), begin, end});
    tokens.texts += text;
    return tokens.list.size() < MAX_TOKENS;
}

template <typename Tokenizer>
void Tokenize(Tokenizer take_token)
{
    const std::string_view text = StartTokenizing();
    for (std::string_view rest = text;;) {
        const size_t begin = text.find_first_not_of(" \t\r\n", text.size() - rest.size());
        const auto token = take_token(rest);
        if (!token || !AddToken(*token, begin, text.size() - rest.size()))
            break;
    }
    VM_ReturnFloat(prog->storage->tokens.list.size());
}

struct separator_t {
    size_t position, length;
};

// At the end of the text, and of no length, when there is none. Of two at one place the earlier argument wins.
separator_t NextSeparator(std::string_view text, size_t position, std::span<const std::string_view> separators)
{
    for (; position < text.size(); position++) {
        for (const std::string_view separator : separators) {
            const std::string_view rest = text.substr(position);
            if (!separator.empty() && rest.size() >= separator.size() &&
                VM_MatchedLength(rest, separator, VM_SameByte) == separator.size())
                return {position, separator.size()};
        }
    }
    return {text.size(), 0};
}

// A negative number counts from the end. Null when there is no such token.
const prvm_tokens_t::token_t* NumberedToken(const char* builtin = __builtin_FUNCTION())
{
    VM_ExpectArgs(1, builtin);
    const auto& list = prog->storage->tokens.list;
    const int64_t number = VM_ArgInt(0);
    const int64_t index = number < 0 ? number + std::ssize(list) : number;
    return IsValidIndex(index, list) ? &list[index] : nullptr;
}

} // namespace

void VM_tokenize()
{
    VM_ExpectArgs(1);
    Tokenize([](std::string_view& text) { return COM_ParseToken_VM_Tokenize(text); });
}

void VM_tokenize_asconsole()
{
    VM_ExpectArgs(1);
    Tokenize(COM_ParseToken_Console);
}

void VM_tokenizebyseparator()
{
    VM_ExpectArgs(2, 8);
    const std::string_view text = StartTokenizing();
    std::array<std::string_view, PRVM_MAX_PARMS - 1> arguments;
    const auto separators = std::span(arguments).first(VM_ArgCount() - 1);
    for (size_t i = 0; i < separators.size(); i++)
        separators[i] = VM_ArgString(static_cast<int>(i + 1));

    size_t begin = 0;
    do {
        const separator_t separator = NextSeparator(text, begin, separators);
        if (!AddToken(text.substr(begin, separator.position - begin), begin, separator.position))
            break;
        begin = separator.position + separator.length;
    } while (begin < text.size());
    VM_ReturnFloat(prog->storage->tokens.list.size());
}

void VM_argv()
{
    const auto* token = NumberedToken();
    const std::string_view texts = prog->storage->tokens.texts;
    VM_ReturnString(token ? texts.substr(token->offset, token->length) : "");
}

void VM_argv_startpos()
{
    const auto* token = NumberedToken();
    VM_ReturnFloat(token ? static_cast<int>(token->begin) : -1);
}

void VM_argv_endpos()
{
    const auto* token = NumberedToken();
    VM_ReturnFloat(token ? static_cast<int>(token->end) : -1);
}
