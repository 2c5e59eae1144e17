/*
 * Compiles small sources with zorvac and checks what comes out: the values that programs compute,
 * the exact error texts, the layout of the file and the line given to each statement. Values are
 * checked by loading the compiled bytes into a small interpreter, which looks a function up by
 * name and steps through its statements until it returns. Most sources share one library of
 * declarations, whose starting values and line positions the expected results depend on. A machine
 * keeps its globals and entities from one call to the next, so tests make a new one for each
 * program they run. The last test runs the compiler as a separate process instead, to see which
 * files it leaves on a disk.
 */
#include "compiler/compile.h"

#include <gtest/gtest.h>

#include "support/full_disk.h"
#include "support/paths.h"
#include "support/process.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

using namespace std::string_literals;

// The least that runs a compiled file. It knows the format only by its numbers, and shares nothing with the compiler.
class machine_t {
public:
    // Copies the initial globals out of the file, so that running a program changes the copy and
    // leaves `file_` as it was compiled.
    explicit machine_t(std::vector<uint8_t> file) : file_(std::move(file))
    {
        for (int i = 0; i < Header(13); i++)
            globals_.push_back(Read(Header(12) + 4 * i, 4));
        // Room for four entities of Header(14) words each. Number 0 is the null entity, so a
        // program may use the fields of three spawned ones; those of a fourth lie past the end,
        // and at() throws.
        fields_.resize(4 * Header(14));
    }

    // The header is a row of 4-byte words from the start of the file. Those used here come mostly
    // in pairs, a table's offset and then its count, as 12 and 13 do for the globals.
    int Header(int index) const { return Read(4 * index, 4); }
    int Global(int word) const { return globals_.at(word); }
    // Only the first byte's position is checked, so the string must have its terminator within the
    // file.
    const char* String(int number) const { return reinterpret_cast<const char*>(&file_.at(Header(10) + number)); }
    // A record is 36 bytes. Of its words, 0 is the first statement, or a builtin's number negated;
    // 1 is where the frame starts in the globals; 2 is how many words to save; 4 is the name and 6
    // the parameter count. The parameters' sizes follow from byte 28, one byte each.
    int Function(int number, int member) const { return Read(Header(8) + 36 * number + 4 * member, 4); }
    int Opcode(int statement) const { return Read(Header(2) + 8 * statement, 2); }

    // The type and offset of a definition in the table that header word `table` points at.
    std::pair<int, int> Definition(int table, const std::string& name) const
    {
        // A definition takes 8 bytes: two of type, two of offset and four for the name's place
        // among the strings. Table 4 holds the globals and table 6 the fields.
        for (int i = 0, at = Header(table); i < Header(table + 1); i++, at += 8)
            if (name == String(Read(at + 4, 4)))
                return {Read(at, 2), Read(at + 2, 2)};
        // No real offset is negative. Run on an unknown name passes the -1 to Global(), where at()
        // throws rather than reading some other word.
        return {-1, -1};
    }

    // Runs a function without parameters and gives its result as a float. What it does to globals
    // and entities stays for a later Run.
    float Run(const std::string& name)
    {
        // The definition leads to a global word, and that word holds the function's number, which
        // is what Call takes.
        Call(Global(Definition(4, name).second), 0);
        return Float(1);
    }

private:
    int Read(size_t at, int size) const
    {
        // Little-endian on any host: the last byte is taken first and shifted up. The bytes 34 12
        // give 0x1234. A two-byte value is never sign-extended here, so a jump's distance has to
        // be cast to int16_t where it is used.
        uint32_t value = 0;
        while (size--)
            value = value << 8 | file_.at(at + size);
        return static_cast<int>(value);
    }

    float Float(int word) const { return std::bit_cast<float>(Global(word)); }

    // As the engine's machine takes a number's whole part: the nearest end beyond an int's range, and 0 for NaN.
    static int Whole(float x)
    {
        // Both comparisons are false for NaN, which then fails the two below as well and gives 0.
        // Casting a float outside an int's range would be undefined, so the ends are picked by
        // hand: 3e9 becomes INT32_MAX.
        if (x > -2147483648.0f && x < 2147483648.0f)
            return static_cast<int>(x);
        return x > 0 ? INT32_MAX : x < 0 ? INT32_MIN : 0;
    }

    // Globals are untyped words: a float is kept as its bits, while entity, function and string
    // numbers are kept as plain ints.
    void Set(int word, float value) { globals_.at(word) = std::bit_cast<int>(value); }

    // Runs one function to its end, with the arguments already in the words from 4 on. The result
    // is left from word 1 on, for the caller to copy before another call overwrites it.
    void Call(int function, int argument_count)
    {
        // Builtin 1 is the library's `count`: it returns how many arguments the call passed, which
        // shows that optional and variadic ones were counted rightly.
        if (Function(function, 0) == -1)
            return Set(1, static_cast<float>(argument_count));
        // Builtin 2 is `spawn`. The entity number is stored as an int and not through Set(), since
        // field access multiplies it as an index.
        if (Function(function, 0) == -2) {
            globals_[1] = ++entities_;
            return;
        }
        // Parameters and locals live at fixed globals, so a recursive call uses the same words as
        // its caller. Saving them here and putting them back at the end is what lets Fib(n - 1)
        // return without losing n for Fib(n - 2). The iterator stays valid because globals_ never
        // grows after the constructor.
        const auto frame = globals_.begin() + Function(function, 1);
        const std::vector<int> saved(frame, frame + Function(function, 2));
        auto next = frame;
        // Each argument has three words set aside for it, whatever its type, while the frame packs
        // them by their real size. For Digits(a, v, b), sizes 1, 3 and 1 take words 4, 7 to 9, and
        // 10 into five words in a row.
        for (int i = 0; i < Function(function, 6); i++)
            next = std::copy_n(&globals_[4 + 3 * i], Read(Header(8) + 36 * function + 28 + i, 1), next);
        // Statement 0 never runs: it is a dummy at the head of the table, which leaves 0 free to
        // mean that the function has returned.
        for (int at = Function(function, 0); at != 0;)
            at = Step(at);
        std::ranges::copy(saved, frame);
    }

    // Gives the next statement, or 0 after a return.
    int Step(int at)
    {
        // A statement is four 16-bit numbers: the opcode and three operands, which are mostly the
        // global words to read and write.
        const size_t record = Header(2) + 8 * at;
        const int op = Read(record, 2), a = Read(record + 2, 2), b = Read(record + 4, 2), c = Read(record + 6, 2);
        // A jump counts from its own statement, and backwards for a loop, so the distance must be
        // read as signed.
        if (op == 61)
            return at + static_cast<int16_t>(a);
        // 49 jumps if the word is not zero and 50 if it is. The mask drops the sign bit, so that a
        // float of -0 counts as zero, as it does in a comparison. When the jump is not taken, the
        // next statement is 1 away.
        if (op == 49 || op == 50)
            return at + (((Global(a) & 0x7fffffff) != 0) == (op == 49) ? static_cast<int16_t>(b) : 1);
        // The opcode itself carries the argument count: 51 calls with none and 59 with eight, the
        // most that a function can take.
        if (op >= 51 && op <= 59) {
            Call(Global(a), op - 51);
            return at + 1;
        }
        // 0 is the end of a function and 43 a return written in the source; both do the same here.
        const bool returns = op == 0 || op == 43;
        // These work on three words: the returns, the products of a vector and a number, vector
        // sums and differences, and the vector forms of load, copy and store. A return copies
        // three words even for a float, where the other two mean nothing.
        const bool wide = returns || op == 3 || op == 4 || op == 7 || op == 9 || op == 25 || op == 32 || op == 38;
        // Each word is written before the next is read, so a destination that overlaps an operand
        // shows up as a wrong result. With v = [2, 3, 4], computing v * v.x straight into v would
        // make v.x 4 first and end as [4, 12, 16], not [4, 6, 8]. For 3 and 4 the single number's
        // word stays put while the vector's advances. Opcode 30 gives a field's index in fields_,
        // and 37 to 42 store through such an index.
        for (int i = 0; i < (wide ? 3 : 1); i++) {
            if (returns)
                globals_[1 + i] = Global(a + i);
            else if (op >= 24 && op <= 29)
                globals_.at(c + i) = fields_.at(Global(a) * Header(14) + Global(b) + i);
            else if (op == 30)
                globals_.at(c) = Global(a) * Header(14) + Global(b);
            else if (op >= 31 && op <= 36)
                globals_.at(b + i) = Global(a + i);
            else if (op >= 37 && op <= 42)
                fields_.at(Global(b) + i) = Global(a + i);
            else
                Set(c + i, Arithmetic(op, op == 3 ? a : a + i, op == 4 ? b : b + i));
        }
        return returns ? 0 : at + 1;
    }

    // Computes one result word; Step calls it once per component where the result is a vector.
    // Comparisons give 1 or 0 as floats. None of these opcodes is a shift, a remainder or an
    // exclusive or, so the compiler has to build those from others.
    float Arithmetic(int op, int a, int b) const
    {
        const float x = Float(a), y = Float(b);
        switch (op) {
        case 1:
        case 3:
        case 4: return x * y;
        case 2: return x * y + Float(a + 1) * Float(b + 1) + Float(a + 2) * Float(b + 2);
        case 5: return x / y;
        case 6:
        case 7: return x + y;
        case 8:
        case 9: return x - y;
        case 10: return x == y;
        case 11: return x == y && Float(a + 1) == Float(b + 1) && Float(a + 2) == Float(b + 2);
        // Strings are equal by their characters, not their offsets, so two copies of one text
        // compare equal.
        case 12: return std::strcmp(String(Global(a)), String(Global(b))) == 0;
        case 13:
        // Entities and functions are compared as whole words. As floats, small numbers would be
        // read as tiny fractions and some bit patterns as NaN, which equals nothing.
        case 14: return Global(a) == Global(b);
        case 15: return x != y;
        case 18:
        case 19: return Global(a) != Global(b);
        case 20: return x <= y;
        case 21: return x >= y;
        case 22: return x < y;
        case 23: return x > y;
        case 44: return x == 0;
        case 45: return x == 0 && Float(a + 1) == 0 && Float(a + 2) == 0;
        // An empty string is false, whatever its offset.
        case 46: return *String(Global(a)) == 0;
        case 47:
        case 48: return Global(a) == 0;
        // The result goes back through a float, which rounds: INT32_MAX comes out as 2147483648.
        case 64: return static_cast<float>(Whole(x) & Whole(y));
        case 65: return static_cast<float>(Whole(x) | Whole(y));
        // An opcode not known here fails the test by its number rather than computing something
        // wrong.
        default: throw std::runtime_error("opcode " + std::to_string(op));
        }
    }

    std::vector<uint8_t> file_;
    // `fields_` is one flat row of blocks, an entity's word being its number * Header(14) + the
    // field's offset.
    std::vector<int> globals_, fields_;
    // The last number given out. The first spawn gives 1, which keeps 0 for null.
    int entities_ = 0;
};

const zorvac::source_t LIBRARY = {"library.zc", R"(
    builtin 1 count(first: string, second?: any, ...) -> float;
    builtin 2 spawn() -> entity;
    field health: float;
    field origin: vector;
    field friend: entity;
    field act: fn(float) -> float;
    enum { A, B = 4, C }
    const UP = [0, 0, 1] * (1 << 3);
    var ticks = 10;
    var handler: fn(float) -> float = Twice;
    fn Tick() -> float { ticks++; return ticks; }
    fn Twice(x: float) -> float { return x * 2; }
    fn Digits(a: float, v: vector, b: float) -> float { return a * 10000 + v * [1000, 100, 10] + b; }
    fn Fib(n: float) -> float { return n < 2 ? n : Fib(n - 1) + Fib(n - 2); }
)"};

// Puts `body` inside a function named Test, after an include of the library.
zorvac::result_t CompileBody(const std::string& body)
{
    return zorvac::Compile({{"test.zc", "include \"library.zc\";\nfn Test() -> float {\n" + body + "\n}"}, LIBRARY});
}

TEST(Compiler, ProgramsComputeWhatTheySay)
{
    // A remainder takes the sign of its left side: -7 % 4 is -3 and 13 % 5 is 3, so with 13 ^ 9 =
    // 4 the case gives -300 + 30 + 4 = -266. In the Digits case, ticks is read as 10 before the
    // vector's Tick() makes it 11: 10 * 10000 + [1, 2, 4] * [1000, 100, 10] + 4 = 101244. Taken in
    // another order, the first digits would be 11.
    const std::pair<const char*, float> cases[] = {
        {"return 2 + 3 * 4 - 6 / 2 + A + C + UP.z + 'a' + 0x10;", 137},
        {"var a = 7; var b = 3; return (a - b) * (a + b) - -a / 2;", 43.5f},
        {"var a = -7; var b = 13; return a % 4 * 100 + b % 5 * 10 + (b ^ 9);", -266},
        {"var f = 15; f &= ~5; f |= 32; return (f << 1) + (f >> 2) + (f & 1 == 0);", 95},
        {"return Fib(12);", 144},
        // Shifts below sums, & above ^, && above ||, comparisons above equality.
        {"return (1 << 2 + 1) * 1000 + (6 ^ 3 & 1) * 100 + (1 || 0 && 0) * 10 + (0 == 1 < 0);", 8711},
        {"var n = 0; for var i = 0; i < 10; i++ { if i == 2 { continue; } if i == 6 { break; } n += i; } return n;",
         13},
        {"var n = 0; while true { var fresh: float; fresh++; n += fresh; if n >= 3 { return n; } }", 3},
        {"var x = 5; if x < 2 { return 1; } else if x <= 5 { return 2; } else { return 3; }", 2},
        {"var no = 0; if no && Tick() || !no || Tick() { return ticks; } return 0;", 10},
        {"var x = 5; x = x > 9 || x && Tick(); return x * 100 + ticks;", 111},
        // Operands and arguments are taken from left to right, whatever later calls change.
        {"return ticks * 100 + Tick() + Tick();", 1023},
        {"ticks += Tick(); return ticks;", 21},
        {"return Digits(ticks, [Tick() - 10, 2, Twice(2)], Twice(Twice(1)));", 101244},
        // A result that goes straight to its destination must not spoil its own operands.
        {"var v = [2, 3, 4]; v = v * v.x; return v * [100, 10, 1];", 468},
        {"var v = [2, 3, 4]; v = [v.z, v.x, v.y]; v.y += 5; return -v / 2 * [100, 10, 1];", -236.5f},
        {"var v = ticks > 0 ? UP + UP : UP; var w = v - UP; return w == UP;", 1},
        {"var e = spawn(); e.friend = spawn(); e.friend.origin = [1, 2, 3]; e.friend.origin.y *= Twice(2);"
         "return e.friend.origin * [100, 10, 1] + e.origin.y;",
         183},
        {"var e = spawn(); var f = .health; e[f] = 4; e[f]--; e.act = handler; return e.act(e.health);", 6},
        {"var e: entity; var s = \"\"; return !e + (e == null) + !s + (s != null) + (\"a\" != \"b\") + !UP;", 5},
        {"if \"\" || [0, 0, 0] { return 0; } return \"a\\x62\" == \"a\" \"b\" && [0, 1, 0];", 1},
        {"return count(\"a\") * 10 + count(\"a\", UP, 3, null);", 14},
        // As the engine's machine does, a constant divided by zero gives zero.
        {"return 1 / 0 + 5;", 5},
    };
    for (const auto& [body, expected] : cases) {
        // Each body is compiled and run on its own machine, so ticks is 10 again and no entity is
        // spawned yet.
        const zorvac::result_t result = CompileBody(body);
        // A failed compile leaves an empty program, in which the machine could not even read a
        // header, so the test stops here and shows the errors.
        ASSERT_TRUE(result.ok()) << body << "\n" << result.ErrorText();
        EXPECT_EQ(machine_t(result.program).Run("Test"), expected) << body;
    }
}

TEST(Compiler, ErrorsNameFileAndLine)
{
    const std::pair<std::string, const char*> cases[] = {
        {"return missing;", "test.zc:3: unknown name 'missing'\n"},
        {"/* two\nlines */ return spawn().armor;", "test.zc:4: unknown field 'armor'\n"},
        {"return UP + 1;", "test.zc:3: '+' does not apply to vector and float\n"},
        {"handler = Tick;", "test.zc:3: expected fn(float) -> float, found fn() -> float\n"},
        {"return count();", "test.zc:3: expected 1 to 8 arguments to 'count', found 0\n"},
        {"return Twice(1, 2);", "test.zc:3: expected 1 argument to 'Twice', found 2\n"},
        {"return 0; } fn Nine(a: float, b: float, c: float, d: float, e: float, f: float, g: float, h: float, i: "
         "float) {",
         "test.zc:3: a function has at most 8 parameters\n"},
        {"var e = spawn(); return e.act();", "test.zc:3: expected 1 argument to 'e.act', found 0\n"},
        {"return spawn().act(1, 2);", "test.zc:3: expected 1 argument, found 2\n"},
        {"return 0; } fn Tick() -> float { return 0;", "test.zc:3: 'Tick' is already defined, at library.zc:12\n"},
        {"return 0; } field health: float; fn Other() {", "test.zc:3: 'health' is already defined, at library.zc:4\n"},
        {"if ticks = 1 { } return 0;", "test.zc:3: an assignment is not a value; '==' compares\n"},
        {"return 0;\n} fn Other() {\nif ticks {", "test.zc:4: '{' is not closed\n"},
        {"if ticks {\nreturn 1;\n\nfn Other() {", "test.zc:3: '{' is not closed\n"},
        {"A = 1;", "test.zc:3: cannot assign to this\n"},
        {"var x = 1; { var x = 2; }", "test.zc:3: 'x' is already defined\n"},
        {"break;", "test.zc:3: not inside a loop\n"},
        {"if ticks { return 1; }", "test.zc:4: 'Test' can end without returning a value\n"},
        {"return 1", "test.zc:3: expected ';', found '}'\n"},
        {"var a = 1\n\n// then\nreturn a;", "test.zc:3: expected ';', found 'return'\n"},
        {"return 0; } var late = 1 fn Other() {", "test.zc:3: expected ';', found 'fn'\n"},
        {"return \"open;", "test.zc:3: missing closing quote\n"},
        {"return 1e40;", "test.zc:3: number is out of range\n"},
        {"return 12abc;", "test.zc:3: malformed number\n"},
        {"return '';", "test.zc:3: single quotes hold exactly one character\n"},
        {"return \"a\\x00b\" == \"a\";", "test.zc:3: \\x needs two hexadecimal digits, 01 to ff\n"},
        {"return 0; /* open", "test.zc:3: comment is not closed\n"},
        {"return 1 \xc2\xa7 2;", "test.zc:3: unexpected character 0xc2\n"},
        {"return 1 \0 2;"s, "test.zc:3: unexpected character 0x00\n"},
        {"var s = \"cut \0 here\"; return 0;"s, "test.zc:3: unexpected character 0x00\n"},
        {"} include \"absent.zc\"; fn Other() {", "test.zc:3: cannot find \"absent.zc\"\n"},
        {"return 0; } var late: float = Tick(); fn Other() { nothing();",
         "test.zc:3: expected a constant\ntest.zc:3: unknown name 'nothing'\n"},
    };
    for (const auto& [body, expected] : cases) {
        const zorvac::result_t result = CompileBody(body);
        // The whole text is compared, so a second message that merely follows from the first
        // mistake fails the case too. Two are expected only where the source has two separate
        // errors.
        EXPECT_EQ(result.ErrorText(), expected) << body;
        EXPECT_TRUE(result.program.empty());
    }
}

// A line ends with LF, CR LF or a CR alone, inside a comment or a string too, and an error at the end of the file is
// on its last line.
TEST(Compiler, ErrorsNameTheLineWhateverItsLineEnds)
{
    const std::pair<std::string, const char*> cases[] = {
        {"var x =\n", "test.zc:2: expected a value, found 'end of file'\n"},
        {"var x =\r\n\r\n", "test.zc:3: expected a value, found 'end of file'\n"},
        {"var x =\r", "test.zc:2: expected a value, found 'end of file'\n"},
        {"var x =", "test.zc:2: expected a value, found 'end of file'\n"},
        {"var a = 1;\rvar b = missing;\r", "test.zc:3: unknown name 'missing'\n"},
        {"var a = 1;\r\nvar b = missing;\r\n", "test.zc:3: unknown name 'missing'\n"},
        {"\r\n\r\rvar b = missing;", "test.zc:5: unknown name 'missing'\n"},
        {"// a note\rvar b = missing;\r", "test.zc:3: unknown name 'missing'\n"},
        {"/* a\rnote */ var b = missing;\r", "test.zc:3: unknown name 'missing'\n"},
        {"var s = \"open;\rvar t = 1;\r", "test.zc:2: missing closing quote\n"},
    };
    for (const auto& [text, expected] : cases) {
        const zorvac::result_t result = zorvac::Compile({{"test.zc", "include \"library.zc\";\n" + text}, LIBRARY});
        EXPECT_EQ(result.ErrorText(), expected) << text;
    }
}

// Folded or run, a comparison gives the same, and so does an operation on the whole part, past an int's range too.
TEST(Compiler, ConstantsFoldAsTheMachineComputes)
{
    // A count of 200 stops at the ends of an int's range, or at 0 when shifting right. `1 << 31`
    // is a positive 2147483648, not the negative number that a wrapped int would give.
    const std::pair<const char*, float> cases[] = {
        {"1 << 200", 2147483648.0f},
        {"-1 << 200", -2147483648.0f},
        {"1 << 31", 2147483648.0f},
        {"0 << 200", 0},
        {"1 >> 200", 0},
        {"3e9 | 0", 2147483648.0f},
        {"-3e9 & -1", -2147483648.0f},
        {"2 <= 2", 1},
        {"2 < 2", 0},
        {"2 >= 3", 0},
        {"3 > 3", 0},
        {"4 != 4", 0},
        {"4 == 5", 0},
    };
    for (const auto& [expression, expected] : cases) {
        const std::string folded = std::string("return ") + expression + ";";
        // The same with its first number in a variable, which no fold can reach.
        const std::string text = expression;
        // Splits after the first operand, so each expression needs a space there and none before
        // it. "1 << 200" becomes "var x = ticks - 10 + 1; return x << 200;", where ticks - 10 is 0
        // when run but is not a constant to the compiler.
        const size_t split = text.find(' ');
        const std::string run =
            "var x = ticks - 10 + " + text.substr(0, split) + "; return x" + text.substr(split) + ";";
        for (const std::string& body : {folded, run}) {
            const zorvac::result_t result = CompileBody(body);
            ASSERT_TRUE(result.ok()) << body << "\n" << result.ErrorText();
            EXPECT_EQ(machine_t(result.program).Run("Test"), expected) << body;
        }
    }
}

TEST(Compiler, SourceMayBeginWithAByteOrderMark)
{
    // The mark's last escape ends before the `i` of include because that is no hexadecimal digit;
    // a word starting with a to f would be taken into the escape.
    const zorvac::result_t result = zorvac::Compile(
        {{"test.zc", "\xef\xbb\xbfinclude \"library.zc\";\r\nfn Test() -> float {\r\n return 4; }"}, LIBRARY});
    ASSERT_TRUE(result.ok()) << result.ErrorText();
    EXPECT_EQ(machine_t(result.program).Run("Test"), 4);
}

// A folder of the included name is no source: the search goes on past it, and one found nowhere else is missing.
TEST(Compiler, IncludeSkipsFolders)
{
    const test::temp_dir_t first, second;
    first.write("server/items.zc", "");
    // Makes a folder named common.zc in the directory that is searched first, where opening by
    // name alone would stop.
    first.write("common.zc/readme.txt", "");
    second.write("common.zc", "const K = 5;");
    const std::vector<std::string> directories = {first.path(), second.path()};

    const zorvac::result_t found = zorvac::Compile(
        {{"test.zc", "include \"library.zc\";\ninclude \"common.zc\";\nfn Test() -> float { return K; }"}, LIBRARY},
        directories);
    ASSERT_TRUE(found.ok()) << found.ErrorText();
    EXPECT_EQ(machine_t(found.program).Run("Test"), 5);

    // `server` is a folder in the first directory and nothing at all in the second, so the search
    // runs out.
    EXPECT_EQ(zorvac::Compile({{"test.zc", "include \"server\";"}}, directories).ErrorText(),
              "test.zc:1: cannot find \"server\"\n");
}

// With a mod's folder before the game's, "items.zc" could be either: a message names the file that was read, by the
// path it was found at, and the program keeps the name that it was included by.
TEST(Compiler, MessagesNameAFileByThePathItWasFoundAt)
{
    // The game's copy is sound and the mod's has the error, so the message also proves that the
    // first directory wins.
    const test::temp_dir_t mod, game;
    game.write("server/items.zc", "fn Touch() { }");
    mod.write("server/items.zc", "fn Touch() { }\nvar broken = ;");
    mod.write("progs.zc", "include \"server/items.zc\";\nfn Touch() { }");
    EXPECT_EQ(zorvac::CompileFile("progs.zc", {mod.path(), game.path()}).ErrorText(),
              mod.path() + "/server/items.zc:2: expected a value, found ';'\n");

    mod.write("server/items.zc", "fn Touch() { }");
    // The directory is given with a needless "/./", which must not appear in the messages.
    EXPECT_EQ(zorvac::CompileFile("progs.zc", {mod.path() + "/./", game.path()}).ErrorText(),
              mod.path() + "/progs.zc:2: 'Touch' is already defined, at " + mod.path() + "/server/items.zc:1\n");

    // Read once, by whatever name it is found.
    mod.write("progs.zc", "include \"server/items.zc\";\ninclude \"server/../server/./items.zc\";");
    // Reading the file again under its second spelling would define Touch twice, so an empty text
    // means that both spellings were taken as one file.
    EXPECT_EQ(zorvac::CompileFile("progs.zc", {mod.path(), game.path()}).ErrorText(), "");

    mod.write("progs.zc", "include \"server/items.zc\";");
    const zorvac::result_t built = zorvac::CompileFile("progs.zc", {mod.path(), game.path()});
    ASSERT_TRUE(built.ok()) << built.ErrorText();
    const std::string program(built.program.begin(), built.program.end());
    // The program holds the name as it was included but no trace of the directory, so it does not
    // depend on where the sources lay.
    EXPECT_NE(program.find("server/items.zc"), std::string::npos);
    EXPECT_EQ(program.find(mod.path()), std::string::npos);
}

TEST(Compiler, FixedWordsComeFirstAndLineNumbersMatch)
{
    const zorvac::result_t result = zorvac::Compile({{"layout.zc", R"(crc 5927; hostfields 70;
        var mine = 1.5;
        field extra: float;
        var up, right: vector @ 40;
        var Start: fn() @ 50;
        field origin: vector @ 10;
        fn Start() { mine = mine * mine; })"}});
    ASSERT_TRUE(result.ok()) << result.ErrorText();
    const machine_t machine(result.program);
    EXPECT_EQ(machine.Header(0), 6);
    EXPECT_EQ(machine.Header(1), 5927);
    EXPECT_LT(machine.Header(10) + machine.Header(11), std::ssize(result.program));
    // `up` takes words 40 to 42 and `right` 43 to 45, so its y is at 44. `mine` is declared before
    // them all, yet lands on 51, just past the highest fixed word. Fields go the same way: origin
    // fills 10 to 12 and extra gets 13.
    EXPECT_EQ(machine.Definition(4, "right_y"), std::pair(0x8002, 44));
    EXPECT_EQ(machine.Definition(4, "mine"), std::pair(0x8002, 51));
    EXPECT_EQ(machine.Definition(6, "origin"), std::pair(3, 10));
    EXPECT_EQ(machine.Definition(6, "extra"), std::pair(2, 13));
    EXPECT_STREQ(machine.String(machine.Function(machine.Global(50), 4)), "Start");
    // The function has no parameters or locals, so any word to save would be a temporary for mine
    // * mine; the product must go straight into `mine`.
    EXPECT_EQ(machine.Function(machine.Global(50), 2), 0) << "the product needs no temporary";

    // Every number here fits a byte. The statements are the dummy, the product and the end.
    const int counts[] = {1, machine.Header(5), machine.Header(13), machine.Header(7) + 70, 3, 0, 7, 7};
    std::vector<uint8_t> expected{'L', 'N', 'O', 'F'};
    for (int count : counts)
        expected.insert(expected.end(), {static_cast<uint8_t>(count), 0, 0, 0});
    EXPECT_EQ(result.line_numbers, expected);
}

// A crash report and a trace name the line of each statement: the test at a loop's foot is the loop's, whatever
// follows it.
TEST(Compiler, LoopsTestOnTheirOwnLines)
{
    // Each condition holds for as long as the loop runs: e is spawned, its health stays 0 and its
    // friend is never set. So it is always the break that ends the loop, at n = 3.
    const char* const heads[] = {"while true",      "while n < 9", "while e",         "while e.health < 9",
                                 "while !e.friend", "for ;;",      "for ; n < 9; n++"};
    for (const char* head : heads) {
        const std::string source = "include \"library.zc\";\n"
                                   "fn Test() -> float {\n"
                                   "    var n = 0;\n"
                                   "    var e = spawn();\n"
                                   "    " +
                                   std::string(head) +
                                   " {\n"
                                   "        n++;\n"
                                   "        if n > 2 { break; }\n"
                                   "    }\n"
                                   "\n"
                                   "    return n;\n"
                                   "}\n";
        const zorvac::result_t result = zorvac::Compile({{"test.zc", source}, LIBRARY});
        ASSERT_TRUE(result.ok()) << head << "\n" << result.ErrorText();
        machine_t machine(result.program);
        EXPECT_EQ(machine.Run("Test"), 3) << head;

        // Skips the mark and the five counts, 24 bytes, and puts the statement's four bytes
        // together from the highest down.
        const auto line = [&](int statement) {
            int value = 0;
            for (int i = 3; i >= 0; i--)
                value = value << 8 | result.line_numbers.at(24 + 4 * statement + i);
            return value;
        };
        const int first = machine.Function(machine.Global(machine.Definition(4, "Test").second), 0);
        int last = first;
        // Opcode 0 stands only at the function's end here, since the written return compiles to
        // another opcode. That makes `last` the closing brace's statement and `last - 1` the
        // return's.
        while (machine.Opcode(last) != 0)
            last++;
        // All but the return and the end lie between the first local and the loop's closing brace.
        for (int statement = first; statement < last - 1; statement++) {
            EXPECT_GE(line(statement), 3) << head << ", statement " << statement;
            EXPECT_LE(line(statement), 8) << head << ", statement " << statement;
        }
        EXPECT_EQ(line(last - 1), 10) << head;
        EXPECT_EQ(line(last), 11) << head;
    }
}

// A word is pinned to one global: a second there would overwrite the first, unseen.
TEST(Compiler, TwoGlobalsAreNeverFixedOnOneWord)
{
    // A vector holds three words, so one at 40 clashes at 42 but not at 43. The message names the
    // first word already taken, which is 42 and not 40 when the vector comes second. Field offsets
    // are counted apart from globals, so both may use 40.
    const std::pair<const char*, const char*> cases[] = {
        {"var a: float @ 40;\nvar b: float @ 40;", "fixed.zc:2: word 40 already holds 'a', at fixed.zc:1\n"},
        {"var v: vector @ 40;\nvar c: float @ 42;", "fixed.zc:2: word 42 already holds 'v', at fixed.zc:1\n"},
        {"var c: float @ 42;\nvar v: vector @ 40;", "fixed.zc:2: word 42 already holds 'c', at fixed.zc:1\n"},
        {"var a, b: float @ 40;\nvar e: entity @ 41;", "fixed.zc:2: word 41 already holds 'b', at fixed.zc:1\n"},
        {"var v: vector @ 40;\nvar c: float @ 43;\nfield f: float @ 40;", ""},
    };
    for (const auto& [source, expected] : cases) {
        const zorvac::result_t result = zorvac::Compile({{"fixed.zc", source}});
        EXPECT_EQ(result.ErrorText(), expected) << source;
        // A program must come out exactly when no error is expected, which is when the text's
        // first character is its terminator.
        EXPECT_EQ(result.program.empty(), *expected != 0) << source;
    }
}

std::string Repeated(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; i++)
        repeated += text;
    return repeated;
}

// `count` lines, each of `before`, its number and `after`.
std::string Numbered(const std::string& before, const std::string& after, int count)
{
    std::string lines;
    // Numbers start at 0, so without a line before them the number n is on line n + 1.
    for (int i = 0; i < count; i++)
        lines += before + std::to_string(i) + after + "\n";
    return lines;
}

// Sources as deep or as large as a careless or a hostile writer makes them: each is refused with a line, or compiles,
// and none may run the compiler out of stack.
TEST(Compiler, OutsizedSourcesAreRefusedByLine)
{
    const std::string deep = "big.zc:1: nesting is too deep\n";
    const struct {
        std::string source;
        std::string errors; // empty for a program
    } cases[] = {
        {"const A = " + Repeated("(", 100000) + "1" + Repeated(")", 100000) + ";", deep},
        {"const A = " + Repeated("(", 400) + "1" + Repeated(")", 400) + ";", ""},
        {"const A = " + Repeated("!", 100000) + "1;", deep},
        {"const A = 1" + Repeated(" + 1", 100000) + ";", deep},
        {"const A = 1" + Repeated(" + 1", 400) + ";", ""},
        {"const A = 1" + Repeated(" + (1", 300) + Repeated(")", 300) + Repeated(" + 1", 300) + ";", deep},
        {"const A = " + Repeated("1 ? 1 : ", 100000) + "1;", deep},
        {"const A = " + Repeated("[", 100000) + "1" + Repeated(", 1, 1]", 100000) + ";", deep},
        {"fn f() " + Repeated("{", 100000) + Repeated("}", 100000), deep},
        {"fn f() " + Repeated("{", 400) + Repeated("}", 400), ""},
        {"fn f() { var x = 1; " + Repeated("if x { } else ", 100000) + "{ } }", deep},
        {"fn f() { var x = 1; " + Repeated("if x { } else ", 400) + "{ } }", ""},
        {"field f: " + Repeated("field ", 100000) + "float;", deep},
        {"var f: " + Repeated("fn(", 100000) + Repeated(")", 100000) + ";", deep},
        {"fn f() -> entity { return f()" + Repeated(".chain", 100000) + "; } field chain: entity;", deep},
        {"fn f() -> float { return f" + Repeated("()", 100000) + "; }", deep},
        {"fn f() {\n" + Numbered("var l", " = [1, 2, 3];", 6000) + "}",
         "big.zc:5462: the function needs more than 16384 words for its parameters and locals\n"},
        {"fn f() {\n" + Numbered("var l", " = 1;", 16000) + "}", ""},
        // The first 28 words are the machine's, so the 65507th global leaves room for no more than the two that end
        // every program.
        {Numbered("var g", ": float;", 70000), "big.zc:65507: the program needs more than 65536 global words\n"},
        {Numbered("field f", ": vector;", 30000), "big.zc:21846: the program needs more than 65535 field words\n"},
        {Numbered("field f", ": float;", 65536), "big.zc:65536: the program needs more than 65535 field words\n"},
        {"field q: vector @ 65533;", "big.zc:1: the program needs more than 65535 field words\n"},
        {"var v: vector @ 65531; field q: vector @ 65532;", ""},
    };
    for (const auto& c : cases) {
        const zorvac::result_t result = zorvac::Compile({{"big.zc", c.source}});
        // Only the start of the source is shown on failure, since some run to hundreds of
        // thousands of characters.
        EXPECT_EQ(result.ErrorText(), c.errors) << c.source.substr(0, 60);
        EXPECT_EQ(result.program.empty(), !c.errors.empty()) << c.source.substr(0, 60);
    }
}

// The compiler's own program: a disk that fills up leaves neither a half program nor a half list of lines.
TEST(Compiler, WritesWholeFilesOrNone)
{
    const test::temp_dir_t dir;
    dir.write("game.zc", "var x: float;\nfn f() {\n" + Repeated("x = x * 2 + 1;\n", 200) + "}\n");
    dir.write("broken.zc", "fn f() { return 1 }");
    // Runs the real program on files in `dir` and gives its exit status. Its input is closed at
    // once, so it cannot wait for any.
    const auto compile = [&](const std::string& source, const std::string& program) {
        std::vector<std::string> words = test::ProgramCommand("tools/zorvac");
        words.insert(words.end(), {"-o", dir / program, dir / source});
        test::process_t zorvac(words);
        zorvac.close_input();
        return zorvac.wait_for_exit();
    };
    // Lists what a compile left behind under the name without its suffix, the .part files
    // included, so a half-written file is found under either name.
    const auto written = [&](const std::string& program) {
        std::vector<std::string> names;
        for (const char* suffix : {".dat", ".lno", ".dat.part", ".lno.part"})
            if (dir.exists(program + suffix))
                names.push_back(program + suffix);
        return names;
    };

    // This source lacks a ';', so the compile fails before there is anything worth writing.
    EXPECT_EQ(compile("broken.zc", "broken.dat"), 1);
    EXPECT_EQ(written("broken"), std::vector<std::string>{});
    {
        // Lasts to the end of this block, so that the compile of the same source further down has
        // room and must succeed.
        const test::full_disk_t disk(1000);
        EXPECT_EQ(compile("game.zc", "full.dat"), 1);
    }
    EXPECT_EQ(written("full"), std::vector<std::string>{});
    EXPECT_EQ(compile("game.zc", "game.dat"), 0);
    // The list of lines is named after the program given with -o, and no .part file remains.
    EXPECT_EQ(written("game"), (std::vector<std::string>{"game.dat", "game.lno"}));
    // Proves that the 1000 bytes above were too few for this program; a smaller one might have
    // fitted and tested nothing.
    EXPECT_GT(dir.read("game.dat").size(), 1000U);
}

} // namespace
