// URI escapes, checksums, info strings, and the menu's lists of 'quoted' items.
#include "core/digest/crc.h"
#include "core/text/info_string.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"

namespace {

// A byte written as a percent sign and two hexadecimal digits.
constexpr size_t ESCAPE_LENGTH = 3;

bool IsUnreserved(char c)
{
    // Only letters differ between their two cases, so the first test finds them.
    return ToLower(c) != ToUpper(c) || IsDigit(c) || Contains("-_.!~*'()", {&c, 1});
}

// The position of the next single quote that no backslash protects, or the end.
size_t NextQuote(std::string_view list, size_t position)
{
    while (position < list.size() && list[position] != '\'')
        position += list[position] == '\\' ? 2 : 1;
    // A backslash at the very end steps one past the list.
    return std::min(position, list.size());
}

// The position after `count` such quotes, or the end.
size_t AfterQuotes(std::string_view list, int64_t count)
{
    // In 'a' 'b', a count of 3 gives position 5, just after the quote that opens b; a count of
    // zero or less gives 0.
    size_t position = 0;
    for (; count > 0 && position < list.size(); count--)
        position = NextQuote(list, position) + 1;
    return std::min(position, list.size());
}

// The opening quote of the item that argument 1 names is quote number this.
int64_t OpeningQuote()
{
    // Item 0 opens at quote 1, item 1 at quote 3. In 64 bits, doubling a large index can't
    // overflow; a negative index gives a negative number.
    return 2 * int64_t{VM_ArgInt(1)} + 1;
}

void ReturnJoined(std::initializer_list<std::string_view> parts)
{
    line_string_t result;
    for (const std::string_view part : parts)
        result += part;
    VM_ReturnString(result);
}

} // namespace

void VM_uri_escape()
{
    VM_ExpectArgs(1, 8);
    line_string_t result;
    for (const char c : VM_VarString(0)) {
        // Stops while a whole escape still fits, so that none is cut in half.
        if (result.room() < ESCAPE_LENGTH)
            break;
        // The cast below keeps a byte above 127 at two digits where char is signed.
        if (IsUnreserved(c))
            result += c;
        else
            result.appendf("%%%02X", static_cast<uint8_t>(c));
    }
    VM_ReturnString(result);
}

void VM_uri_unescape()
{
    VM_ExpectArgs(1, 8);
    const auto text = VM_WalkedVarString(0);
    line_string_t result;
    for (size_t i = 0; i < text.size(); i++) {
        const int high = HexDigitValue(CharAt(text, i + 1)), low = HexDigitValue(CharAt(text, i + 2));
        char c = text[i];
        // "%41" gives 4 * 16 + 1 = 65, an A; a percent sign without two hexadecimal digits after
        // it stays as it is.
        if (c == '%' && high >= 0 && low >= 0) {
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Zero bytes, also those written as %00, are left out, as one would end the string early.
        if (c != 0)
            result += c;
    }
    VM_ReturnString(result);
}

void VM_hash()
{
    VM_ExpectArgs(2, 8);
    const auto text = VM_WalkedVarString(1);
    VM_ReturnFloat(VM_ArgBool(0) ? CRC_Block_CaseInsensitive(AsBytes(text)) : CRC_Block(AsBytes(text)));
}

void VM_infoadd()
{
    VM_ExpectArgs(2, 8);
    line_string_t info(VM_ArgString(0));
    InfoString_SetValue(info, VM_ArgString(1), VM_VarString(2));
    VM_ReturnString(info);
}

void VM_infoget()
{
    VM_ExpectArgs(2);
    VM_ReturnString(InfoString_GetValue(VM_ArgWalkedString(0), VM_ArgString(1)));
}

void VM_altstr_count()
{
    VM_ExpectArgs(1);
    const zstring_t list = VM_ArgWalkedString(0);
    int quotes = 0;
    for (size_t at = NextQuote(list, 0); at < list.size(); at = NextQuote(list, at + 1))
        quotes++;
    // Two quotes make an item; an unpaired last one is rounded away.
    VM_ReturnFloat(quotes / 2);
}

void VM_altstr_prepare()
{
    VM_ExpectArgs(1);
    line_string_t result;
    for (const char& c : VM_ArgString(0)) {
        const std::string_view piece = c == '\'' ? "\\'" : std::string_view(&c, 1);
        // A quote and its backslash go in together or not at all.
        if (piece.size() > result.room())
            break;
        result += piece;
    }
    VM_ReturnString(result);
}

void VM_altstr_get()
{
    VM_ExpectArgs(2);
    const zstring_t list = VM_ArgWalkedString(0);
    // A negative item starts at the end of the list, which gives an empty result.
    const size_t start = OpeningQuote() > 0 ? AfterQuotes(list, OpeningQuote()) : list.size();
    line_string_t item;
    for (size_t i = start, end = NextQuote(list, start); i < end; i++) {
        // Skips the backslash and takes the character after it, so it\'s reads as it's.
        i += list[i] == '\\';
        item += list.substr(i, 1);
    }
    VM_ReturnString(item);
}

void VM_altstr_set()
{
    VM_ExpectArgs(3);
    const zstring_t list = VM_ArgWalkedString(0);
    const size_t start = OpeningQuote() > 0 ? AfterQuotes(list, OpeningQuote()) : list.size();
    // The quotes around the item stay, since start is after the opening one and the tail begins
    // with the closing one.
    ReturnJoined({list.substr(0, start), VM_ArgString(2), list.substr(NextQuote(list, start))});
}

// After the item, or at the front for a negative number.
void VM_altstr_ins()
{
    VM_ExpectArgs(3);
    const zstring_t list = VM_ArgWalkedString(0);
    // One more than the opening quote is the closing one: item 0 of 'a' 'b' ends at position 3.
    // Item -1 gives a count of 0, the front.
    const size_t end = AfterQuotes(list, OpeningQuote() + 1);
    ReturnJoined({list.substr(0, end), "'", VM_ArgString(2), "'", list.substr(end)});
}
