// Formatting a program's values: %[argument$][flags][width][.precision][h|l]conversion, with v for vectors.
#include "core/text/utf8.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr int UNSET = -1;
// Beyond this a width or a precision no longer changes what is kept of the result, and only costs time.
constexpr int WIDEST = 2 * MAX_INPUTLINE;
// What reading and converting a directive takes, about, in statements: a format of many that print nothing, such as
// %c of no argument, took milliseconds a call, and a loop of them went on for minutes within the limit of statements.
constexpr size_t DIRECTIVE_STATEMENTS = 16;

struct directive_t {
    int argument = UNSET;
    bool alternate = false, zero_pad = false, left = false, blank = false, sign = false;
    int width = 0;
    int precision = UNSET;
    bool integer = false; // the word holds an integer, not a float
    char conversion = 0;
};

// An argument that was not given is 0.
template <prvm_value T>
T Argument(int index)
{
    return index >= 1 && index < VM_ArgCount() ? VM_Arg<T>(index) : T{};
}

class directive_reader_t {
public:
    // Takes what it reads off the format.
    explicit directive_reader_t(std::string_view& format) : rest(format) {}

    // From after the percent sign. Nothing when the directive is invalid.
    std::optional<directive_t> read()
    {
        directive_t directive;
        directive.argument = take_argument_number().value_or(UNSET);
        take_flags(directive);
        if (rest.starts_with('*') || IsDigit(CharAt(rest, 0))) {
            const auto width = take_amount();
            if (!width)
                return std::nullopt;
            directive.left |= *width < 0;
            directive.width = std::abs(*width);
        }
        if (take('.')) {
            const auto precision = take_amount();
            if (!precision)
                return std::nullopt;
            directive.precision = std::max(*precision, UNSET);
        }
        while (!rest.empty() && Contains("hlLjtz", rest.substr(0, 1))) {
            directive.integer = ToLower(rest[0]) == 'l' || (directive.integer && rest[0] != 'h');
            rest.remove_prefix(1);
        }
        if (rest.empty())
            return std::nullopt;
        directive.conversion = rest[0];
        rest.remove_prefix(1);
        if (directive.argument == UNSET)
            directive.argument = next_argument++;
        return directive;
    }

private:
    bool take(char c)
    {
        const bool found = rest.starts_with(c);
        rest.remove_prefix(found);
        return found;
    }

    std::optional<int> take_number()
    {
        if (!IsDigit(CharAt(rest, 0)))
            return std::nullopt;
        int number = WIDEST;
        rest.remove_prefix(std::from_chars(rest.data(), rest.data() + rest.size(), number).ptr - rest.data());
        return std::min(number, WIDEST);
    }

    // Digits and a dollar sign, or nothing is taken.
    std::optional<int> take_argument_number()
    {
        const std::string_view before = rest;
        if (const auto number = take_number(); number && take('$'))
            return number;
        rest = before;
        return std::nullopt;
    }

    void take_flags(directive_t& directive)
    {
        for (;; rest.remove_prefix(1)) {
            switch (CharAt(rest, 0)) {
            case '#': directive.alternate = true; break;
            case '0': directive.zero_pad = true; break;
            case '-': directive.left = true; break;
            case ' ': directive.blank = true; break;
            case '+': directive.sign = true; break;
            default: return;
            }
        }
    }

    // A width or a precision: digits, or a star for the value of an argument.
    std::optional<int> take_amount()
    {
        if (!take('*'))
            return take_number();
        const auto argument = IsDigit(CharAt(rest, 0)) ? take_argument_number() : next_argument++;
        if (!argument)
            return std::nullopt;
        return std::clamp(SaturateToInt(Argument<float>(*argument)), -WIDEST, WIDEST);
    }

    std::string_view& rest;
    int next_argument = 1;
};

template <typename Value>
void Print(line_string_t& result, const directive_t& directive, char conversion, Value value)
{
    const bool is_text = conversion == 'c' || conversion == 's';
    fixed_string_t<16> format;
    format.appendf("%%%s%s%s%s%s*.*%c", directive.alternate && !is_text ? "#" : "", directive.zero_pad ? "0" : "",
                   directive.left ? "-" : "", directive.blank ? " " : "", directive.sign ? "+" : "", conversion);
    result.appendf(format.c_str(), directive.width, directive.precision, value);
}

// Widths count characters here, where printf's count bytes.
void PrintCharacters(line_string_t& result, const directive_t& directive, std::string_view text)
{
    const size_t limit = directive.precision == UNSET ? result.room() : directive.precision;
    result += UTF8_PadString(text, directive.left, directive.width, limit);
}

double AsReal(const directive_t& directive, float word)
{
    return directive.integer ? static_cast<double>(std::bit_cast<int32_t>(word)) : word;
}

// A negative number keeps its bits.
uint32_t AsUnsigned(const directive_t& directive, float word)
{
    if (directive.integer)
        return std::bit_cast<uint32_t>(word);
    return word < 0 ? static_cast<uint32_t>(SaturateToInt(word)) : SaturateToInt<uint32_t>(word);
}

// False for an unknown conversion.
bool Convert(line_string_t& result, const directive_t& directive)
{
    const char conversion = directive.conversion;
    const vec3_t words = Argument<vec3_t>(directive.argument);
    const auto is_one_of = [&](std::string_view set) { return set.find(conversion) != std::string_view::npos; };

    if (is_one_of("di")) {
        Print(result, directive, conversion, SaturateToInt(AsReal(directive, words.x)));
    } else if (is_one_of("ouxX")) {
        Print(result, directive, conversion, AsUnsigned(directive, words.x));
    } else if (is_one_of("efgEFG")) {
        Print(result, directive, conversion, AsReal(directive, words.x));
    } else if (is_one_of("vV")) {
        for (size_t axis = 0; axis < 3; axis++) {
            result += axis > 0 ? " " : "";
            Print(result, directive, conversion == 'v' ? 'g' : 'G', AsReal(directive, words[axis]));
        }
    } else if (conversion == 'c') {
        // A code that comes out as a zero byte is no character: written, it would end the result where it stands.
        const uint32_t code = AsUnsigned(directive, words.x);
        if (directive.alternate && static_cast<uint8_t>(code) != 0)
            Print(result, directive, conversion, code);
        else
            PrintCharacters(result, directive, directive.alternate ? "" : UpToZero(UTF8_EncodeChar(code)));
    } else if (conversion == 's') {
        // Finding the end of the string counts against the run's limit, as for any builtin's string argument.
        const zstring_t text = Argument<prvm_string_t>(directive.argument) ? VM_ArgString(directive.argument) : "";
        if (directive.alternate)
            Print(result, directive, conversion, text.c_str());
        else
            PrintCharacters(result, directive, text);
    } else {
        return false;
    }
    return true;
}

} // namespace

void VM_sprintf()
{
    std::string_view rest = VM_ArgString(0);
    directive_reader_t reader(rest);
    line_string_t result;
    while (!rest.empty() && result.room() > 0) {
        if (rest.starts_with("%%")) {
            result += '%';
            rest.remove_prefix(2);
        } else if (rest.starts_with('%')) {
            const char* directive_text = rest.data();
            rest.remove_prefix(1);
            VM_ChargeStatements(DIRECTIVE_STATEMENTS);
            if (const auto directive = reader.read(); !directive || !Convert(result, *directive)) {
                VM_Warning("VM_sprintf: invalid directive in %s: %s\n", prog->name(), directive_text);
                break;
            }
        } else {
            const std::string_view plain = rest.substr(0, rest.find('%'));
            result += plain;
            rest.remove_prefix(plain.size());
        }
    }
    VM_ReturnString(result);
}
