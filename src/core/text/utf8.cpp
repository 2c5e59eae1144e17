/*
 * Counts, cuts, pads and converts text by the character, which is a UTF-8 sequence or a single
 * byte according to utf8_enable. CharFrom finds the next character from a byte position and
 * WalkChars repeats it, so the functions built on them agree on which undecodable bytes are
 * skipped and where the text ends. LeadingCharLength serves those that must account for each byte
 * and takes a stray one as a character of its own. Both rest on SequenceLength and DecodeSequence.
 * Nothing is cached: with UTF-8 on, finding a character by its index or position walks from the
 * front.
 */
#include "core/text/utf8.h"

#include "core/cvar.h"

#include <algorithm>

cvar_t utf8_enable{CVAR_SAVE, "utf8_enable", "0",
                   "Enable UTF-8 support. For compatibility, this is disabled by default in most games."};

namespace {

constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

// How far one decoding looks for the start of a character.
constexpr size_t ANALYSIS_WINDOW = 7;

// The length that a first byte promises, or 0 when it can begin no sequence: continuation bytes
// (0x80 to 0xBF), 0xC0 and 0xC1, which could only spell codes below 0x80 in two bytes, and 0xF5
// up, which would pass the last code point.
constexpr size_t SequenceLength(uint8_t first)
{
    return first < 0x80 ? 1 : first < 0xC2 ? 0 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : first < 0xF5 ? 4 : 0;
}

constexpr bool IsContinuation(uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// `length` must be what SequenceLength gave for text[0], and not 0. The mask drops the length
// marker from the first byte, and each further byte adds six bits: E2 82 AC gives 0x02, then 0x82,
// then 0x20AC.
std::optional<char32_t> DecodeSequence(std::string_view text, size_t length)
{
    constexpr char32_t smallest[] = {0, 1, 0x80, 0x800, 0x10000};

    char32_t code = static_cast<uint8_t>(text[0]) & (0xFF >> length);
    for (size_t i = 1; i < length; i++) {
        if (!IsContinuation(CharAt(text, i)))
            return {};
        code = code << 6 | (text[i] & 0x3F);
    }
    // A code below the smallest for its length is an overlong spelling: E0 80 80 would decode to 0
    // but needs at least 0x800. The entry for length 1 is 1, so a zero byte is no character
    // either.
    if (code < smallest[length] || code >= LAST_CODE_POINT)
        return {};
    return code;
}

// The character at or after `position`, in whichever encoding is in use.
std::optional<utf8_char_t> CharFrom(std::string_view text, size_t position)
{
    if (position >= text.size())
        return {};
    // Bytes outside 32 to 127 become font code points, so byte 200 gives 0xE0C8. UTF8_EncodeChar
    // turns that back into the same byte in this mode.
    if (!utf8_enable) {
        const uint8_t byte = text[position];
        return utf8_char_t{byte < 32 || byte >= 128 ? UTF8_FONT_BASE + byte : byte, position, 1};
    }

    // These bytes can begin no character, and passing them here keeps them from using up the
    // decoder's window, however long their run. Bytes from 0xF5 up and broken sequences do use it
    // up.
    while (position < text.size() && static_cast<uint8_t>(text[position]) >= 0x80 &&
           static_cast<uint8_t>(text[position]) < 0xC2)
        position++;
    auto character = UTF8_GetChar(text.substr(position));
    // The decoder counted from the shortened view; callers need the offset within the whole text.
    if (character)
        character->start += position;
    return character;
}

// The bytes of the character that begins `text`: 1 for a byte that begins none.
size_t LeadingCharLength(std::string_view text)
{
    if (!utf8_enable || text.empty())
        return std::min<size_t>(text.size(), 1);
    const size_t length = SequenceLength(text[0]);
    return length > 1 && DecodeSequence(text, length) ? length : 1;
}

// Calls `visit` for each character, for as long as it returns true.
template <typename Visitor>
void WalkChars(std::string_view text, Visitor visit)
{
    auto character = CharFrom(text, 0);
    while (character && visit(*character))
        character = CharFrom(text, character->end());
}

} // namespace

void UTF8_Init()
{
    Cvar_RegisterVariable(utf8_enable);
}

// A first byte whose sequence turns out broken is passed over like a stray one, and the search
// goes on at the next byte. A zero byte ends it, and so does the window. The limit cuts the text
// before decoding, so a character that crosses it is not found.
std::optional<utf8_char_t> UTF8_GetCharN(std::string_view text, size_t byte_limit)
{
    text = text.substr(0, byte_limit);
    for (size_t start = 0; start < ANALYSIS_WINDOW && CharAt(text, start) != 0; start++) {
        if (const size_t length = SequenceLength(text[start])) {
            if (const auto code = DecodeSequence(text.substr(start), length))
                return utf8_char_t{*code, start, length};
        }
    }
    return {};
}

std::optional<utf8_char_t> UTF8_GetChar(std::string_view text)
{
    return UTF8_GetCharN(text, text.size());
}

size_t UTF8_Strlen(std::string_view text)
{
    // This count includes zero bytes, whereas the walk below ends at the first one.
    if (!utf8_enable)
        return text.size();
    size_t count = 0;
    WalkChars(text, [&](const utf8_char_t&) { return ++count; });
    return count;
}

size_t UTF8_CharCountInBytes(std::string_view text, size_t bytes)
{
    return UTF8_Strlen(text.substr(0, bytes));
}

size_t UTF8_ByteLengthOfChars(std::string_view text, size_t chars)
{
    // No characters must be handled here: the visitor counts down after taking one, so from 0 it
    // would wrap round and the walk would run on to the end.
    if (!utf8_enable || chars == 0)
        return std::min(text.size(), chars);
    // Stays at the end of the last character taken, so undecodable bytes after it are left out
    // while those before it are included.
    size_t end = 0;
    WalkChars(text, [&](const utf8_char_t& character) {
        end = character.end();
        return --chars > 0;
    });
    return end;
}

std::optional<utf8_char_t> UTF8_ByteOffsetOfChar(std::string_view text, size_t index)
{
    // With single bytes the terminator counts as one more.
    if (!utf8_enable)
        return index == text.size() ? utf8_char_t{0, index, 1} : CharFrom(text, index);
    auto character = CharFrom(text, 0);
    for (; character && index > 0; index--)
        character = CharFrom(text, character->end());
    return character;
}

// The start of the last character that begins before `position`, or 0. From inside a character
// that is its own start: where a two-byte character lies at 1, both position 2 and position 3 give
// 1.
size_t UTF8_PrevCharOffset(std::string_view text, size_t position)
{
    if (!utf8_enable)
        return position > 0 ? position - 1 : 0;
    size_t previous = 0;
    WalkChars(text, [&](const utf8_char_t& character) {
        if (character.start < position)
            previous = character.start;
        return character.start < position;
    });
    return previous;
}

// Without UTF-8 the position is returned unchecked, even beyond the text.
std::optional<utf8_position_t> UTF8_CharIndexOfByte(std::string_view text, size_t position)
{
    if (!utf8_enable)
        return utf8_position_t{position, 0};

    size_t index = 0, previous_start = 0, end = 0;
    for (auto character = CharFrom(text, 0); character; character = CharFrom(text, end), index++) {
        // The byte lies in a run that was skipped, so it counts towards the character before: in
        // 'a', 0x80, 'b', position 1 gives index 0 with offset 1. In a run at the very start the
        // index is 0 and the offset counts from the start of the text.
        if (position < character->start)
            return utf8_position_t{index > 0 ? index - 1 : 0, position - previous_start};
        if (position < character->end())
            return utf8_position_t{index, position - character->start};
        previous_start = character->start;
        end = character->end();
    }
    // Just behind the last character is still a valid place, with the number of characters as its
    // index; empty text gives 0 for position 0. Positions further on give nothing.
    if (position == end)
        return utf8_position_t{index, 0};
    return {};
}

fixed_string_t<5> UTF8_EncodeChar(char32_t code)
{
    fixed_string_t<5> bytes;
    if (code == 0 || code > LAST_CODE_POINT)
        return bytes;
    // Without UTF-8 only the low byte is kept, which is what brings a font code point back to its
    // byte.
    if (code < 0x80 || !utf8_enable)
        return bytes += static_cast<char>(code);

    const int continuations = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    // The shift leaves 0xC0, 0xE0 or 0xF0 in the low byte for one, two or three continuations, and
    // the cast drops the rest. For 0x20AC, with two, this gives E2, and the loop adds 82 and AC.
    bytes += static_cast<char>(0xFF80 >> continuations | code >> 6 * continuations);
    for (int i = continuations - 1; i >= 0; i--)
        bytes += static_cast<char>(0x80 | (code >> 6 * i & 0x3F));
    return bytes;
}

std::u32string UTF8_ToCodePoints(std::string_view text)
{
    std::u32string codes;
    WalkChars(text, [&](const utf8_char_t& character) {
        codes += character.code;
        return true;
    });
    return codes;
}

// Codes that UTF8_EncodeChar refuses, 0 among them, add nothing, so the result may hold fewer
// characters than `codes`.
std::string UTF8_FromCodePoints(std::u32string_view codes)
{
    std::string text;
    for (const char32_t code : codes)
        text += UTF8_EncodeChar(code).view();
    return text;
}

visible_length_t UTF8_StringLengthNoColors(std::string_view text)
{
    visible_length_t result = COM_StringLengthNoColors(text);
    if (!utf8_enable)
        return result;

    // The continuation bytes of a character follow its first byte, which is 0x40 or more; a run of them after any
    // other byte, or at the start, is counted byte by byte.
    uint8_t before_run = 0;
    for (const uint8_t byte : text) {
        if (byte < 0x80 || byte > 0xC0)
            before_run = byte;
        else if (before_run >= 0x40)
            result.length--;
    }
    return result;
}

std::string UTF8_PadString(std::string_view text, bool left_align, size_t min_width, size_t max_width)
{
    // The cut comes first, so that the padding is worked out from what is left and never cut off
    // itself.
    std::string padded(text.substr(0, UTF8_ByteLengthOfChars(text, max_width)));
    const size_t width = UTF8_Strlen(padded);
    if (width < min_width)
        padded.insert(left_align ? padded.size() : 0, min_width - width, ' ');
    return padded;
}

size_t UTF8_ByteLengthOfDrawnChars(std::string_view text, size_t chars)
{
    if (!utf8_enable)
        return std::min(text.size(), chars);
    size_t end = 0;
    for (size_t position = 0; chars > 0 && CharAt(text, position) != 0;) {
        if (const auto character = UTF8_GetChar(text.substr(position))) {
            // character->end() is relative to the shortened view and includes the bytes skipped
            // before the character. `end` moves only here, so stray bytes behind the last
            // character are not included.
            end = position += character->end();
            chars--;
        } else {
            position++; // nothing within the decoder's window: look again a byte on
        }
    }
    return end;
}

size_t UTF8_StrlenWithStrayBytes(std::string_view text)
{
    size_t count = 0;
    for (size_t position = 0; position < text.size(); count++)
        position += LeadingCharLength(text.substr(position));
    return count;
}

size_t UTF8_ByteLengthWithStrayBytes(std::string_view text, size_t chars)
{
    size_t position = 0;
    for (; chars > 0 && position < text.size(); chars--)
        position += LeadingCharLength(text.substr(position));
    return position;
}

// Stray bytes count as whole. With 'a' and a two-byte character, a limit of 2 gives 1, since the
// second character would end at 3.
size_t UTF8_WholeCharsLength(std::string_view text, size_t bytes)
{
    size_t length = 0;
    while (length < std::min(bytes, text.size())) {
        const size_t next = length + LeadingCharLength(text.substr(length));
        if (next > bytes)
            break;
        length = next;
    }
    return length;
}

size_t UTF8_UnfinishedCharLength(std::string_view text)
{
    if (!utf8_enable)
        return 0;
    // Three bytes back is enough, as the longest sequence has four. For a text ending in E2 82,
    // the second step finds E2, which promises three bytes where two are there, and returns 2. A
    // finished character gives 0.
    for (size_t back = 1; back <= std::min<size_t>(text.size(), 3); back++) {
        const auto byte = static_cast<uint8_t>(text[text.size() - back]);
        if (!IsContinuation(byte))
            return SequenceLength(byte) > back ? back : 0;
    }
    return 0;
}

std::string UTF8_PadVisible(std::string_view text, size_t width)
{
    using kind_t = color_code_t::kind_t;

    std::string padded;
    size_t shown = 0;
    while (!text.empty()) {
        const color_code_t code = COM_ParseColorCode(text);
        const bool visible = code.kind != kind_t::indexed && code.kind != kind_t::rgb;
        // Stops only at a character that would need a column too many, so colour codes right after
        // the last one that fits are still copied. It also keeps `shown` from passing `width`,
        // which the subtraction at the end relies on.
        if (visible && shown == width)
            break;
        const size_t length = code.kind == kind_t::none ? LeadingCharLength(text) : code.length;
        padded += text.substr(0, length);
        text.remove_prefix(length);
        shown += visible;
    }
    return padded.append(width - shown, ' ');
}
