#include "core/cmd.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/host_state.h"
#include "fs/gamedir.h"
#include "vm/machine.h"
#include "writers/archives.h"

#include <algorithm>
#include <filesystem>

using testing::HasSubstr;

class Builtins : public MachineTest {
protected:
    struct case_t {
        const char *expression, *text;
    };

    // Each expression, shown through a sprintf directive.
    void Expect(const char* directive, std::initializer_list<case_t> cases, const std::string& before = "")
    {
        for (const case_t& c : cases) {
            const std::string statement = COM_Format(R"(print(sprintf("%s\n", %s));)", directive, c.expression);
            EXPECT_EQ(Output(before + statement), std::string(c.text) + "\n") << c.expression;
        }
    }
};

TEST_F(Builtins, Numbers)
{
    Expect("%.10g", {{"rint(2.5)", "3"},
                     {"rint(-2.5)", "-3"},
                     {"min(3, 1, 2)", "1"},
                     {"max(3, 1, 4)", "4"},
                     {"bound(5, 7, 3)", "3"},
                     {"bound(5, 4, 3)", "5"},
                     {"pow(2, 5)", "32"},
                     {"vlen([3, 0, 4])", "5"},
                     {"vectoyaw([0, -1, 0])", "270"},
                     {"vectoyaw([-1, -0.001, 0])", "181"},
                     {"bitshift(1, 31)", "-2147483648"},
                     {"bitshift(-8, -1)", "4"},
                     {"bitshift(3, 32)", "0"},
                     {"bitshift(3, -1e10)", "0"},
                     {"module(-7, 3)", "-1"},
                     {"module(5, 0)", "5"},
                     {"module(-1e10, -1)", "0"},
                     {R"(stof("12", "3.5"))", "123.5"},
                     {R"(checkextension("kv_zc_log"))", "1"},
                     {R"(checkextension("KV_ZC_LO"))", "0"},
                     {R"(checkextension(""))", "0"}});
    Expect("%v", {{"normalize([3, 0, 4])", "0.6 0 0.8"},
                  {"normalize([0, 0, 0])", "0 0 0"},
                  {"vectoangles([0, 1, 1])", "45 90 0"},
                  {R"(stov("'1 2 3'"))", "1 2 3"}});
    Expect("%g", {{"self.angles.y", "5"}},
           "self = spawn(); self.angles = [0, 350, 0]; self.ideal_yaw = 10; self.yaw_speed = 15; changeyaw();");
}

TEST_F(Builtins, Strings)
{
    Expect("%s", {{"ftos(-2)", "-2"},
                  {"ftos(0.5)", "0.500000"},
                  {"ftos(1e10)", "10000000000.000000"},
                  {"vtos([1, 2.5, -3])", "'  1.0   2.5  -3.0'"},
                  {R"(substring("hello", -3, 2))", "ll"},
                  {R"(substring("hello", 1, -1))", "ello"},
                  {R"(substring("hello", 7, 2))", ""},
                  {R"(substring("hello", -1e10, 1e10))", "hello"},
                  {R"(strreplace("lo", "X", "hello"))", "helX"},
                  {R"(strreplace("low", "X", "hello"))", "hello"},
                  {R"(strreplace("", "X", "hello"))", "hello"},
                  {R"(strreplace_nocase("L", "ll", "hel"))", "hell"},
                  {R"(strconv(2, 0, 0, "ab", "c1"))", "ABC1"},
                  {R"(strconv(0, 5, 2, "ab5"))", "\xe1"
                                                 "b\xb5"},
                  {R"(strpad(4, "ab"))", "ab  "},
                  {R"(strpad(-4, "ab"))", "  ab"},
                  {R"(strdecolorize("^1a^^b"))", "a^^b"},
                  {"chr2str(104, 0, 105)", "hi"},
                  {R"(uri_escape("a b/\xff"))", "a%20b%2F%FF"},
                  {R"(uri_unescape("100%25%zz%00%4"))", "100%%zz%4"},
                  {R"(infoget(infoadd("\\a\\1", "b", "2", "3"), "b"))", "23"},
                  {R"(altstr_get("'a''b\\'c'", 1))", "b'c"},
                  {R"(altstr_get("'a'", 1))", ""},
                  {R"(altstr_set("'a''b'", 0, "x"))", "'x''b'"},
                  {R"(altstr_ins("'a''b'", 0, "x"))", "'a''x''b'"},
                  {R"(altstr_prepare("it's"))", "it\\'s"},
                  {R"-(uri_escape("-_.!~*'()"))-", "-_.!~*'()"}});
    Expect("%g",
           {{R"(strstrofs("abcabc", "c", 3))", "5"},
            {R"(strstrofs("abcabc", "c", 7))", "-1"},
            {R"(strstrofs("abc", "a", -1))", "-1"},
            {R"(strncmp("ab", "ac", 0))", "0"},
            {R"(strlennocol("^1a^xF00b"))", "2"},
            {R"(str2chr("ab", 1))", "98"},
            {R"(str2chr("ab", -1))", "0"},
            {R"(strncasecmp("abX", "ABy", 2))", "0"},
            {R"(hash(0, "1234", "56789"))", "10673"},
            {R"(altstr_count("'a''b\\''"))", "2"},
            {R"(altstr_count("'a''b"))", "1"},
            {R"(hash(1, "Ab") == hash(1, "aB"))", "1"},
            {R"(hash(0, "Ab") == hash(0, "aB"))", "0"},
            {R"(strlen(uri_escape(strreplace(" ", "a", strpad(16381, "")), " ")))", "16381"},
            {R"(strlen(altstr_prepare(strpad(16383, "'"))))", "16383"},
            {R"(strlen(altstr_prepare(strpad(-16383, "'"))))", "16382"},
            {R"(strlen(strpad(1e10, "a")))", "16383"},
            {"strlen(strzone(long))", "16383"}},
           "var long = \"" + std::string(20000, 'x') + "\";");
}

TEST_F(Builtins, StringsCountCharactersInUtf8)
{
    test::Console("utf8_enable 1");
    Expect("%s", {{R"(substring("a\xc3\xa4z", 1, 1))", "\xc3\xa4"}, {R"(sprintf("%3s", "\xc3\xa4"))", "  \xc3\xa4"}});
    Expect("%g", {{R"(strstrofs("\xc3\xa4z", "z"))", "1"}, {R"(str2chr("a\xc3\xa4", 1))", "228"}});
    test::Console("utf8_enable 0");
}

TEST_F(Builtins, Sprintf)
{
    Expect("%s", {{R"(sprintf("%d %i%%", 3.7, -1e10))", "3 -2147483648%"},
                  {R"(sprintf("%ld", spawn()))", "1"},
                  {R"(sprintf("%lzd %lhd", spawn(), 3.7))", "1 3"},
                  {R"(sprintf("%5.2f|%+05d|%#x", 3.14159, 7, 255))", " 3.14|+0007|0xff"},
                  {R"(sprintf("%-4s|%*d|%.*s", "ab", -3, 7, 1, "xy"))", "ab  |7  |x"},
                  {R"(sprintf("%2$s %1$s %1$*3$s", "x", "y", 2))", "y x  x"},
                  {R"(sprintf("%c%#c", 65, 66))", "AB"},
                  {R"(sprintf("%x %x %u", -1, 3e9, 3e9))", "ffffffff b2d05e00 3000000000"},
                  {R"(sprintf("a%0$sb", "x"))", "ab"},
                  {R"(sprintf("%c|%3c|%#c|%-#2c|%s", 256, 512, 0, 256, "rest"))", "|   ||  |rest"}, // zero bytes
                  {R"(sprintf("%s|%g|%9$v"))", "|0|0 0 0"},
                  {R"(ftos(strlen(sprintf("%99999999999d%.*f", 1, 1e10, 1))))", "16383"}});
    for (const char* bad : {"%y", "%n", "%.f", "%3", "%*2d"})
        EXPECT_EQ(Output(COM_Format(R"(print(sprintf("a%s"), "\n");)", bad)),
                  COM_Format("VM_sprintf: invalid directive in server: %s\na\n", bad));
}

TEST_F(Builtins, TokensOutlastTheRun)
{
    Load(R"(fn Split() { tokenize("say \"hi there\" x"); }
            fn Show() { print(sprintf("%s %d %d %s|%s %d\n", argv(1), argv_startpos(1), argv_endpos(1), argv(-1), argv(3),
                                      argv_startpos(3))); })");
    Run("Split");
    EXPECT_THAT(test::Printed([] { Run("Show"); }), HasSubstr("hi there 4 14 x| -1\n"));
    Expect("%g",
           {{R"(tokenizebyseparator("a::b:c", "::", ":"))", "3"},
            {R"(tokenizebyseparator("a,,b,", ","))", "3"},
            {R"(tokenizebyseparator("", ","))", "1"},
            {R"(tokenizebyseparator("ab", ""))", "1"},
            {R"(tokenize(strreplace(" ", "a,", strpad(16383, ""))))", "8192"},
            {"argv_endpos(tokenize_asconsole(long) - 1)", "16383"},
            {R"(argv_startpos(tokenize("a\r\n\tb") - 1))", "4"}},
           "var long = \"" + std::string(20000, 'x') + "\";");
}

TEST_F(Builtins, StringBuffers)
{
    const std::string filled =
        R"(var b = buf_create(); bufstr_set(b, 0, "b"); bufstr_set(b, 1, "A"); bufstr_set(b, 3, "a");)";
    const case_t cases[] = {
        {"", "b,A,a 4"},
        {"buf_sort(b, 0, 0);", "A,a,b 3"},
        {"buf_sort(b, 1, 1);", "b,a,A 3"},
        {R"(bufstr_add(b, "x", 0); bufstr_add(b, "y", 0);)", "b,A,x,a,y 5"},
        {"bufstr_free(b, 3); bufstr_free(b, 9);", "b,A 2"},
        {"var c = buf_create(); buf_copy(b, c); buf_del(b); b = c;", "b,A,a 4"},
        {R"(buf_cvarlist(b, "prvm_leak", "*names");)", "prvm_leaktest 1"},
        {R"(bufstr_set(b, 1000000, "x");)", "VM_bufstr_set: invalid string index 1000000 used in server\nb,A,a 4"},
        {"buf_copy(b, 5);", "VM_buf_copy: invalid destination buffer 5 used in server\nb,A,a 4"},
        {R"(bufstr_set(b, 999999, "x"); bufstr_free(b, 999999);)", "b,A,a 4"},
    };
    for (const case_t& c : cases)
        Expect("%s %d", {{R"(buf_implode(b, ","), buf_getsize(b))", c.text}}, filled + c.expression);
    // Joined, they come to one byte less than a temp string's limit at most.
    Expect("%d", {{R"(strlen(buf_implode(b, "")))", "16382"}},
           R"(var b = buf_create(); bufstr_set(b, 0, strpad(16382, "x")); bufstr_set(b, 1, "y");)");
}

TEST_F(Builtins, AnEmptiedStringBufferHoldsNoArray)
{
    const auto pool_after = [&](const std::string& statements) {
        Output(R"(var b = buf_create(); bufstr_set(b, 99999, "x");)" + statements);
        return Mem_PoolSize(prog->pool);
    };
    const size_t emptied = pool_after(R"(buf_del(b); b = buf_create();)");
    for (const char* emptying : {"bufstr_free(b, 99999);", R"(bufstr_set(b, 99999, "");)",
                                 R"(buf_cvarlist(b, "vm_no_such_variable");)", "buf_copy(buf_create(), b);"})
        EXPECT_LT(pool_after(emptying), emptied + 1024) << emptying; // the array of 100,000 pointers is 800 KB
}

TEST_F(Builtins, EntitySearches)
{
    const std::string three = R"(var a = spawn(); var b = spawn(); var c = spawn();
        a.classname = "x"; c.classname = "x"; b.frame = 2.5; c.frame = 1;)";
    Expect("%ld",
           {{R"(find(a, .classname, "x"))", "3"},
            {R"(find(c, .classname, "x"))", "0"},
            {"findfloat(self, .frame, 1)", "3"},
            {"findflags(self, .frame, 6)", "2"},
            {R"(findchain(.classname, "x").chain)", "1"},
            {"nextent(c)", "0"},
            {"ftoe(40000)", "0"}},
           three);
    Expect("%ld %ld", {{"nextent(a), ftoe(2)", "3 0"}}, three + "remove(b);");
    Expect("%s", {{"entityfielddata(i, c)", "7 8 9"}},
           three + R"(var i = 0; while entityfieldname(i) != "origin" { i++; }
                      c.origin = [1, 1, 9]; setentityfielddata(i, c, "7 8");)");
}

TEST_F(Builtins, MisuseStopsTheProgram)
{
    const case_t cases[] = {
        {"max(1);", "VM_max wrong parameter count 1 (2 to 8 expected ) !"},
        {"sin();", "VM_sin wrong parameter count 0 (1 expected ) !"},
        {R"(cvar(" x");)", "server: Bad string"},
        {"findfloat(self, 1, 0);", "VM_findfloat: server attempted to use an invalid field"},
        {"findchainflags(.frame, 1, 1);", "invalid field"},
        {"findchainflags(.frame, 1, -1);", "doesnt have the specified chain field"},
        {R"(error("a", "b");)", "server: Program error in function main:\nab\n"},
        {R"(var s = strpad(16000, "x"); while 1 { strcat(s); })", "ran out of tempstring memory"},
    };
    for (const case_t& c : cases)
        EXPECT_THAT(Output(c.expression), HasSubstr(c.text));
}

// A program that comes from elsewhere may take so much and no more; what it gives back it may take again.
TEST_F(Builtins, BudgetsStopAProgramThatTakesTooMuch)
{
    settings.budget = {.zone_string_bytes = 1 << 20,
                       .temp_string_bytes = 1 << 20,
                       .string_buffers = 8,
                       .string_buffer_bytes = 1 << 20,
                       .open_files = 4,
                       .data_folder_bytes = 1 << 20};
    const std::string big = R"(var s = strpad(16000, "x");)";
    const case_t cases[] = {
        {"while 1 { strzone(\"\"); }", "server: ran out of zone string memory (refusing to hold over 1MB)"},
        {"for var i = 0; i < 1000; i++ { strunzone(strzone(s)); }", ""},
        {"while 1 { strcat(s); }", "refusing to grow tempstring buffer over 1MB"},
        {"for var i = 0; i < 20000; i++ { buf_create(); }",
         "server: ran out of string buffers (refusing to hold over 8)"},
        {"for var i = 0; i < 1000; i++ { buf_del(buf_create()); }", ""},
        {"var b = buf_create(); while 1 { bufstr_add(b, \"x\", 1); }", "ran out of string buffer memory (refusing"},
        {"bufstr_set(buf_create(), 200000, \"x\");", "ran out of string buffer memory"},
        {"for var i = 0; i < 1000; i++ { var b = buf_create(); bufstr_set(b, 9999, s); buf_del(b); }", ""},
        {"var b = buf_create(); for var i = 0; i < 1000; i++ { bufstr_set(b, 0, s); bufstr_free(b, 0); }", ""},
        {"for var i = 0; i < 5; i++ { print(ftos(fopen(\"in.txt\", 0)), \" \"); }",
         "0 1 2 3 VM_fopen: server ran out of file handles (4)\n-2 "},
        {"var f = fopen(\"big.txt\", 2); for var i = 0; i < 200; i++ { fputs(f, s); }",
         "server: ran out of room in the data folder (refusing to hold over 1MB)"},
        {"self = spawn(); self.classname = s; var f = fopen(\"e.txt\", 1); for var i = 0; i < 200; i++ { "
         "writetofile(f, self); }",
         "ran out of room in the data folder"},
        {"for var i = 0; i < 1000; i++ { fclose(fopen(ftos(i), 2)); }", "ran out of room in the data folder"},
        {"for var i = 0; i < 200; i++ { var f = fopen(\"cfg.txt\", 2); fputs(f, s); fclose(f); }", ""},
    };
    game.write("in.txt", "");
    // The rows that write go a few times past the budget and no further, so that a budget that fails costs the disk
    // a few megabytes.
    for (const case_t& c : cases) {
        EXPECT_THAT(Output(big + c.expression + R"(print("done\n");)"), HasSubstr(c.text[0] ? c.text : "done\n"))
            << c.expression;
        size_t written = 0;
        std::error_code none;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game / "data", none))
            written += entry.is_regular_file() ? entry.file_size() + 4096 : 4096;
        EXPECT_LE(written, size_t{1} << 20) << c.expression;
        std::filesystem::remove_all(game / "data");
    }
}

TEST_F(Builtins, PrivateCvarsStayPrivate)
{
    Cvar_Get("vm_password", "12", CVAR_PRIVATE | CVAR_SAVE);
    Expect("%g|%s|%s|%g", {{"cvar(n), cvar_string(n), cvar_defstring(n), cvar_type(n)", "0|||7"}},
           R"(var n = "vm_password";)");
    Expect("%g", {{R"(registercvar("vm_new", "1", -1))", "0"},
                  {R"(registercvar("vm_new", "1", 256))", "0"},
                  {R"(registercvar("vm_new", "5"))", "1"},
                  {R"(registercvar("vm_new", "6"))", "0"},
                  {R"(cvar("vm_", "new"))", "5"}});
}

TEST_F(Builtins, ReadOnlyCvarsAreNotSet)
{
    static cvar_t reported{CVAR_READONLY, "vm_reported", "engine", ""};
    Cvar_RegisterVariable(reported);
    Cvar_Get("vm_writable", "1", 0);
    EXPECT_THAT(Output(R"(cvar_set("vm_reported", "program"); cvar_set("vm_writable", "2", "3");)"),
                HasSubstr("vm_reported is read-only"));
    EXPECT_EQ(reported.string, "engine");
    EXPECT_EQ(Cvar_VariableString("vm_writable"), "23");
}

TEST_F(Builtins, Files)
{
    game.write("lines.txt", "a\r\nb\r\r" + std::string(20000, 'x') + "\nc\r");
    EXPECT_EQ(Output(R"(var f = fopen("lines.txt", 0);
                        for var s = fgets(f); s != null; s = fgets(f) { print(ftos(strlen(s)), " "); } print("\n");)"),
              "1 1 0 16383 1 \n");

    Output(R"(var f = fopen("out.txt", 2); fputs(f, "one"); fclose(f); fputs(fopen("out.txt", 1), "two");)");
    EXPECT_EQ(game.read("data/out.txt"), "onetwo");
    Expect("%s", {{R"(search_getfilename(search_begin("data/*", 0, 1), 0))", "data/out.txt"}});
    EXPECT_THAT(Output(R"(print(ftos(fopen("../escape", 2)), ftos(loadfromfile("../x.ent")), "\n");)"),
                HasSubstr("-1-4\n"));
    EXPECT_THAT(Output(R"(for var i = 0; i < 257; i++ { fopen("out.txt", 0); } fclose(300); fclose(0); fclose(0);)"),
                testing::AllOf(HasSubstr("ran out of file handles"), HasSubstr("invalid file handle 300"),
                               HasSubstr("no such file handle 0")));
}

// An entity written with writetofile reads back whole with parseentitydata, quotes and backslashes in its strings
// too; text in a map's words still has their names for angles.
TEST_F(Builtins, EntityTextWrittenToAFileReadsBackWhole)
{
    EXPECT_EQ(Output(R"(self = spawn(); self.classname = "say \"hi\" \\o/"; self.frame = 3;
                        var f = fopen("e.txt", 2); writetofile(f, self); fclose(f);
                        f = fopen("e.txt", 0); var t = "";
                        for var s = fgets(f); s != null; s = fgets(f) { t = strcat(t, s, "\n"); }
                        var e = spawn(); parseentitydata(e, t);
                        print(e.classname, "|", ftos(e.frame), "\n");
                        parseentitydata(e, "{ \"angle\" \"90\" }"); print(vtos(e.angles), "\n");)"),
              "say \"hi\" \\o/|3\n'  0.0  90.0   0.0'\n");
}

// What writetofile writes, loadfromfile reads back as parseentitydata does: a field named with a backslash, which a
// program file may give and which is written escaped, and a string holding quotes. A file written before names were
// escaped holds the name as it is, and still loads.
TEST_F(Builtins, EntityTextWrittenToAFileLoadsBackWhole)
{
    std::vector<uint8_t> program = CompileProgram(R"(field na_me: float; field note: string;
        fn thing() { print(ftos(self.na_me), "|", self.note, "\n"); }
        fn main() {
            self = spawn(); self.classname = "thing"; self.na_me = 3; self.note = "say \"hi\" \\o/";
            var f = fopen("e.ent", 2); writetofile(f, self); fclose(f);
            loadfromfile("data/e.ent"); loadfromfile("before.ent");
        })");
    const std::string name("\0na_me\0", 7);
    const auto at = std::search(program.begin(), program.end(), name.begin(), name.end());
    ASSERT_NE(at, program.end());
    at[3] = '\\';
    game.write("before.ent", "{\n\"classname\" \"thing\"\n\"na\\me\" \"4\"\n\"note\" \"old\"\n}\n");

    settings.error_hook = [](const char* message) { Host_Error("%s", message); };
    ASSERT_EQ(LoadBytes(program), "");
    EXPECT_THAT(test::Printed([] { EXPECT_EQ(Run("main"), ""); }),
                testing::AllOf(HasSubstr("\n3|say \"hi\" \\o/\n"), HasSubstr("\n4|old\n")));
    EXPECT_THAT(game.read("data/e.ent"), HasSubstr(R"("na\\me" "3")"));
}

// Each search holds the names it found until it ends: 128 of them over a game of many files would take gigabytes.
TEST_F(Builtins, SearchesHoldNamesWithinTheirBudget)
{
    settings.budget.search_name_bytes = 1 << 20;
    for (int i = 0; i < 2000; i++)
        game.write(COM_Format("listed/a_name_of_some_forty_characters_%04i.txt", i), "");
    const std::string search = R"(search_begin("listed/*", 0, 1))";
    EXPECT_THAT(Output("for var i = 0; i < 128; i++ { " + search + "; } print(\"done\\n\");"),
                HasSubstr("server: ran out of room for the names that searches found (refusing to hold over 1MB)"));
    EXPECT_EQ(Output("for var i = 0; i < 200; i++ { search_end(" + search + "); } print(\"done\\n\");"), "done\n");
}

TEST_F(Builtins, SearchHandlesRunOut)
{
    game.write("s1.txt", "");
    game.write("s2.txt", "");
    // A search that finds nothing takes no handle, so the 128th that finds something still gets one.
    EXPECT_THAT(Output(R"(print(ftos(search_begin("none*", 0, 1)), " ");
                          var h = 0;
                          for var i = 0; i < 129; i++ { h = search_begin("s?.txt", 0, 1); if i == 127 { print(ftos(h), " "); } }
                          print(ftos(h), " ", ftos(search_getsize(127)), "\n");
                          search_getfilename(127, 2); search_end(127); search_end(127);)"),
                testing::AllOf(HasSubstr("-1 127 VM_search_begin: server ran out of search handles (128)\n-2 2\n"),
                               HasSubstr("VM_search_getfilename: invalid filenum 2 in server"),
                               HasSubstr("VM_search_end: no such handle 127 in server")));
}

TEST_F(Builtins, FunctionsAreCalledByNameWithTheirArguments)
{
    const std::string twice = "fn Twice(x: float) -> float { return 2 * x; }";
    EXPECT_EQ(
        Output(R"(print(ftos(callfunction(5, "Twice")), ftos(isfunction("Twice")), ftos(isfunction("No")), "\n");)",
               twice),
        "1010\n");
    // The text that a function returns, and those that it keeps in globals, last as long as after a direct call.
    EXPECT_EQ(Output(R"(var word = callfunction(2, "Word"); strcat("other ", "text");
                        print(sprintf("%s %s\n", word, kept));)",
                     R"(var kept: string;
                        fn Word(n: float) -> string { kept = ftos(n); return strcat("wo", "rd"); })"),
              "word 2\n");
    EXPECT_THAT(Output(R"(callfunction(5, "No");)", twice), HasSubstr("VM_callfunciton: function No not found !"));
    EXPECT_THAT(Output(R"(print(ftos(loadfromfile("none.ent")), "\n"); gettime(7);)"),
                testing::AllOf(HasSubstr("-1\n"),
                               HasSubstr("VM_gettime: server: unsupported timer specified, returning realtime")));
}

// Each call walks a buffer of many entries; a loop of them runs into the limit of statements in place of running for
// hours within the limit of jumps.
TEST_F(Builtins, WalksOverBuffersCountAgainstTheLimitOfStatements)
{
    const std::string sparse = R"(var b = buf_create(); bufstr_set(b, 999999, "x"); var c = buf_create();)";
    const std::string dense =
        R"(var b = buf_create(); for var i = 0; i < 100000; i++ { bufstr_add(b, "x", 1); } var c = buf_create();)";
    const case_t cases[] = {
        {"buf_implode(b, \"\");", ""},
        {"buf_copy(b, c);", ""},
        {"buf_sort(b, 0, 0);", "dense"},
        {"bufstr_add(b, \"x\", 0);", "dense"},
    };
    for (const case_t& c : cases) {
        const std::string loop = COM_Format("for var i = 0; i < 10000; i++ { %s } print(\"done\\n\");", c.expression);
        EXPECT_THAT(Output((c.text[0] ? dense : sparse) + loop),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << c.expression;
    }
    EXPECT_EQ(Output(dense + R"(buf_sort(b, 0, 0); buf_copy(b, c); print(buf_implode(c, ""), "\n");)").size(), 16383);
}

// A line's every character is read, also those dropped beyond a temp string's limit, a file's entity text is read
// whole, and a search lists and sorts the names it finds.
TEST_F(Builtins, ReadingFilesCountsAgainstTheLimitOfStatements)
{
    game.write("long.txt", std::string(1 << 20, 'x'));
    game.write("blank.ent", std::string(1 << 20, ' '));
    for (int i = 0; i < 500; i++)
        game.write(COM_Format("many/%d", i), "");
    for (const char* reading : {R"(var f = fopen("long.txt", 0); fgets(f); fclose(f);)",
                                R"(loadfromfile("blank.ent");)", R"(search_end(search_begin("many/*", 0, 1));)"})
        EXPECT_THAT(Output(COM_Format(R"(for var i = 0; i < 10000; i++ { %s } print("done\n");)", reading)),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << reading;
}

// A field's text is read, and its string escaped, only as far as the builtin goes: putting a megabyte of blanks into a
// float field took 4 milliseconds, and reading a string field of a megabyte back took 2, for a result of 16 KB.
TEST_F(Builtins, FieldsByIndexReadAndWriteTheirTextWithinTheLimitOfStatements)
{
    const std::string find = R"(var e = spawn(); var n = entityfieldcount(); var f = 0; var c = 0;
                                while entityfieldname(f) != "frame" { f++; } while entityfieldname(c) != "classname" { c++; })";
    EXPECT_THAT(
        Output(find + R"(print("[", entityfieldname(-1), entityfieldname(n), ftos(entityfieldtype(n)), "]\n");)"),
        testing::AllOf(HasSubstr("VM_entityfieldname: server: field index out of bounds"), HasSubstr("[-1]\n")));
    Expect("%s",
           {{"entityfielddata(f, e)", ""},
            {R"(ftos(setentityfielddata(f, e, " 2.5")))", "1"},
            {"ftos(strlen(entityfielddata(c, e)))", "16383"},
            {"substring(entityfielddata(c, e), 16380, 3)", " \\\""}},
           find + R"(e.classname = strcat(strpad(16381, "a"), "\"", strpad(3617, "b"));)");
    Expect("%s", {{"entityfielddata(f, e)", "2.5"}}, find + R"(setentityfielddata(f, e, " 2.5");)");
    const std::string blanks = "var s = \"" + std::string(1 << 20, ' ') + "\";";
    EXPECT_THAT(
        Output(blanks + find + R"(for var i = 0; i < 1000; i++ { setentityfielddata(f, e, s); } print("done\n");)"),
        HasSubstr("server runaway loop counter hit limit of 500000000 statements"));
    EXPECT_THAT(Output(find + R"(for var i = 0; i < 10000; i++ { setentityfielddata(f, e, "  3"); } print("done\n");)"),
                testing::EndsWith("done\n"));
}

// A search goes through every name of the directories it lists and every entry of every pack, whatever it finds: one
// that found nothing among 100,000 files took 55 milliseconds, and a loop of them went on for minutes.
TEST_F(Builtins, SearchesCountTheNamesTheyGoThroughAgainstTheLimitOfStatements)
{
    for (int i = 0; i < 2000; i++)
        game.write(COM_Format("loose/%04d", i), "");
    std::vector<tools::archive_entry_t> entries;
    for (int i = 0; i < 10000; i++)
        entries.push_back({COM_Format("packed/%05d", i), {}});
    game.write_bytes("many.pk3", tools::WritePk3(entries));
    test::Printed(FS_Rescan);
    for (const char* pattern : {"loose/none*", "packed/none*"})
        EXPECT_THAT(Output(COM_Format(R"(for var i = 0; i < 1000; i++ { search_begin("%s", 0, 1); } print("done\n");)",
                                      pattern)),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << pattern;
    EXPECT_THAT(Output(R"(for var i = 0; i < 10; i++ { search_begin("loose/none*", 0, 1); } print("done\n");)"),
                testing::EndsWith("done\n"));
}

// A search that matches all but its last byte at every place compares a million bytes in a call of these sizes.
TEST_F(Builtins, SearchesCountTheBytesComparedAgainstTheLimitOfStatements)
{
    const std::string strings = R"(var a = "a"; for var k = 0; k < 10; k++ { a = strcat(a, a); }
                                   var search = strcat(a, "b"); var subject = strcat(a, a);)";
    for (const char* call : {R"(strreplace(search, "x", subject))", R"(strreplace_nocase(search, "x", subject))",
                             "strstrofs(subject, search)", "tokenizebyseparator(subject, search)"}) {
        EXPECT_THAT(Output(strings + "for var i = 0; i < 1000; i++ { " + call + R"(; } print("done\n");)"),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << call;
    }
}

// These go through the whole of their argument, however little of the result they return: a program's constant of a
// megabyte took a millisecond a call, and a loop of them went on for hours within the limit of jumps.
TEST_F(Builtins, GoingThroughAStringCountsItsBytesAgainstTheLimitOfStatements)
{
    const std::string megabyte(1 << 20, 'A'), digits(1 << 20, '1');
    for (const char* call : {"strlen(s)", "strlennocol(s)", "strdecolorize(s)", "strtolower(s)", "strtoupper(s)",
                             "substring(s, -1, 1)", "strstrofs(s, \"b\", 1e7)", "str2chr(s, 1e7)", "stov(d)",
                             "infoget(s, \"a\")", "strncmp(s, s)", "strncasecmp(s, s, -1)", "altstr_count(s)",
                             "altstr_get(s, 1)", "altstr_set(s, 1, \"b\")", "altstr_ins(s, 1, \"b\")"}) {
        const std::string program = "var s = \"" + megabyte + "\"; var d = \"" + digits + "\";";
        EXPECT_THAT(Output(program + "for var i = 0; i < 1000; i++ { " + call + R"(; } print("done\n");)"),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << call;
        EXPECT_THAT(Output("var s = \"" + std::string(1000, 'A') + "\"; var d = \"" + std::string(30, '1') + "\";" +
                           "for var i = 0; i < 10000; i++ { " + call + R"(; } print("done\n");)"),
                    testing::EndsWith("done\n"))
            << "a thousand bytes, " << call;
    }
}

// A checksum of 16 KB took 47 microseconds, and the unescaping of 16 KB of escaped zero bytes, which gives back the
// empty string, 11: loops of them went on for 45 and 10 seconds within the limit of statements.
TEST_F(Builtins, DigestingEachByteCountsItAgainstTheLimitOfStatements)
{
    for (const int length : {5461, 333}) {
        const std::string text = COM_Format(R"(var s = strreplace(" ", "%%00", strpad(%d, ""));)", length);
        for (const char* call : {"uri_unescape(s)", "hash(1, s)"}) {
            const std::string output =
                Output(text + "for var i = 0; i < 31000; i++ { " + call + R"(; } print("done\n");)");
            if (length > 1000)
                EXPECT_THAT(output, HasSubstr("server runaway loop counter hit limit of 500000000 statements")) << call;
            else
                EXPECT_THAT(output, testing::EndsWith("done\n")) << "a thousand bytes, " << call;
        }
    }
}

// Any builtin finds the end of a string argument, whatever it keeps of it: of a megabyte, that took 36 microseconds a
// call, and a loop went on for minutes within the limit of jumps.
TEST_F(Builtins, FindingTheEndOfAStringCountsAgainstTheLimitOfStatements)
{
    const std::string program = "var s = \"" + std::string(1 << 20, 'A') + "\";";
    for (const char* call : {"strcat(s)", "stof(s)"}) {
        EXPECT_THAT(Output(program + "for var i = 0; i < 100000; i++ { " + call + R"(; } print("done\n");)"),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << call;
    }
}

// A search that finds nothing walks every entity: of 30,000, a loop of such searches ran for an hour within the limit.
TEST_F(Builtins, SearchesOfEntitiesCountThoseTheyWalkAgainstTheLimitOfStatements)
{
    const std::string entities = "var world = ftoe(0); for var i = 0; i < 30000; i++ { spawn(); }";
    for (const char* call :
         {R"(find(world, .classname, "none"))", "findfloat(world, .nextthink, 5)", "findflags(world, .frame, 4)",
          R"(findchain(.classname, "none"))", "findchainfloat(.nextthink, 5)", "findchainflags(.frame, 4)"}) {
        EXPECT_THAT(Output(entities + "for var i = 0; i < 20000; i++ { " + call + R"(; } print("done\n");)"),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << call;
    }
}

// The whole of an entity's text is read, however long the program's string.
TEST_F(Builtins, ParsingEntityTextCountsAgainstTheLimitOfStatements)
{
    std::string text = "{";
    while (text.size() < (1 << 20))
        text += R"( \"frame\" \"1\")";
    text += " }";
    EXPECT_THAT(Output("var e = spawn(); for var i = 0; i < 1000; i++ { parseentitydata(e, \"" + text +
                       R"("); } print("done\n");)"),
                HasSubstr("server runaway loop counter hit limit of 500000000 statements"));
}
// A file truncated and written again grows nothing on the disk: a loop of writes of 16 KB went on for seconds a run,
// writing gigabytes.
TEST_F(Builtins, WritingFilesCountsAgainstTheLimitOfStatements)
{
    for (const char* writing : {R"(var f = fopen("out.txt", 2); fputs(f, s); fclose(f);)",
                                R"(var f = fopen("out.txt", 2); writetofile(f, self); fclose(f);)"})
        EXPECT_THAT(Output(COM_Format(R"(var s = strpad(16383, "a"); self = spawn(); self.classname = s;
                                         for var i = 0; i < 20000; i++ { %s } print("done\n");)",
                                      writing)),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << writing;
}

// Opening a file and closing it again took 10 microseconds, 18 to write it, and a loop of them went on for minutes.
TEST_F(Builtins, OpeningFilesCountsAgainstTheLimitOfStatements)
{
    game.write("in.txt", "");
    for (const char* opening : {R"(fclose(fopen("in.txt", 0));)", R"(fclose(fopen("out.txt", 2));)"})
        EXPECT_THAT(Output(COM_Format(R"(for var i = 0; i < 100000; i++ { %s } print("done\n");)", opening)),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << opening;
    // Each directory on the way is made, or found, from the top: of a name 500 deep, that took 6 milliseconds.
    std::string deep;
    for (int i = 0; i < 500; i++)
        deep += "d/";
    EXPECT_THAT(Output(R"(for var i = 0; i < 300; i++ { fclose(fopen(s, 2)); } print("done\n");)",
                       "var s = \"" + deep + "x\";"),
                HasSubstr("server runaway loop counter hit limit of 500000000 statements"));
    EXPECT_TRUE(game.exists("data/" + deep + "x"));
}

// Splitting 16 KB into 8,192 tokens took a quarter of a millisecond, and a loop of it went on for four minutes within
// the limit of statements.
TEST_F(Builtins, SplittingCountsTheTextAgainstTheLimitOfStatements)
{
    const std::string words = R"(var words = strreplace(" ", "a ", strpad(16383, ""));)";
    for (const char* call : {"tokenize(words)", "tokenize_asconsole(words)"}) {
        EXPECT_THAT(Output(words + "for var i = 0; i < 10000; i++ { " + call + R"(; } print("done\n");)"),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << call;
    }
    EXPECT_THAT(
        Output(R"(for var i = 0; i < 10000; i++ { tokenize("say \"a line\" of a few words"); } print("done\n");)"),
        testing::EndsWith("done\n"));
}

// Finding the end of a megabyte for each %s that prints none of it, or reading a hundred thousand directives that
// print nothing, took milliseconds a call: loops of them went on for three minutes within the limit of jumps or of
// statements.
TEST_F(Builtins, FormattingCountsItsDirectivesAndStringsAgainstTheLimitOfStatements)
{
    std::string directives;
    for (int i = 0; i < 100000; i++)
        directives += "%c"; // of no argument
    const std::string strings = "var long = \"" + std::string(1 << 20, 'x') + "\"; var empty = \"" + directives + "\";";
    for (const char* call :
         {R"(sprintf("%.0s%.0s%.0s%.0s%.0s%.0s%.0s", long, long, long, long, long, long, long))", "sprintf(empty)"}) {
        EXPECT_THAT(Output(strings + "for var i = 0; i < 10000; i++ { " + call + R"(; } print("done\n");)"),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << call;
    }
    EXPECT_THAT(
        Output(R"(for var i = 0; i < 10000; i++ { sprintf("%s: %s %d", "name", "a line", i); } print("done\n");)"),
        testing::EndsWith("done\n"));
}

// A date format of many conversions that work the local time out again, as %s does, took milliseconds a call.
TEST_F(Builtins, DateFormatsCountTheirConversionsAgainstTheLimitOfStatements)
{
    const std::string seconds = R"(var f = strreplace(" ", "%s", strpad(8191, ""));)";
    EXPECT_THAT(Output(seconds + R"(for var i = 0; i < 1000; i++ { strftime(0, f); } print("done\n");)"),
                HasSubstr("server runaway loop counter hit limit of 500000000 statements"));
    const std::string everyday = R"(for var i = 0; i < 10000; i++ { strftime(1, "%Y-%m-%d %H:%M:%S %s"); })";
    EXPECT_THAT(Output(everyday + R"(print(strftime(0, "%Y%%"), "\n");)"), testing::ContainsRegex("[0-9]{4}%\n$"));
}

// A print of 16 KB took 40 microseconds, and a loop of them went on for minutes and filled the log by gigabytes. A
// developer's print reaches the log and the terminal as well, whatever "developer" is.
TEST_F(Builtins, PrintingCountsItsCharactersAgainstTheLimitOfStatements)
{
    for (const char* print : {"print", "dprint"}) {
        const std::string output =
            Output(COM_Format(R"(var s = strpad(16383, "a"); for var i = 0; i < 10000; i++ { %s(s); })", print));
        EXPECT_THAT(output, HasSubstr("server runaway loop counter hit limit of 500000000 statements")) << print;
        EXPECT_LT(output.size(), 5000 * 16383u) << print;
    }
    EXPECT_EQ(Output(R"(for var i = 0; i < 1000; i++ { print("a line of a few words\n"); } print("done");)").size(),
              22000 + 4);
}

// A client-side program's text is the server's, marked line by line as it is queued: of 16 KB, that took 45
// microseconds a call, also when the buffer was too full to take it, and a loop went on for most of a minute.
TEST_F(Builtins, QueuingCommandsCountsTheirTextAgainstTheLimitOfStatements)
{
    machine = PRVM_CLIENTPROG;
    const std::string output =
        Output(R"(var s = strpad(16383, "a"); for var i = 0; i < 100000; i++ { localcmd(s); } print("done");)");
    Cbuf_Clear();
    EXPECT_THAT(output, HasSubstr("server runaway loop counter hit limit of 500000000 statements"));
}

// A full buffer prints a line for each text it refuses: a loop of short ones printed ten million lines a run.
TEST_F(Builtins, QueuingIntoAFullBufferCountsTheLineItPrintsAgainstTheLimitOfStatements)
{
    machine = PRVM_CLIENTPROG;
    const std::string output = Output(R"(var s = strpad(16383, "a"); for var i = 0; i < 40; i++ { localcmd(s); }
                                         for var i = 0; i < 4000000; i++ { localcmd("x"); } print("done");)");
    Cbuf_Clear();
    EXPECT_THAT(output, HasSubstr("server runaway loop counter hit limit of 500000000 statements"));
    EXPECT_LT(output.size(), 3000000u * 23);
}

// A dump of a thousand calls prints a thousand lines, a millisecond's work.
TEST_F(Builtins, StackDumpsCountTheLinesTheyPrintAgainstTheLimitOfStatements)
{
    EXPECT_THAT(Output("Deep(1000);", R"(fn Deep(n: float)
                                         {
                                             if n > 0 { Deep(n - 1); return; }
                                             for var i = 0; i < 3000; i++ { stackdump(); }
                                             print("done\n");
                                         })"),
                HasSubstr("server runaway loop counter hit limit of 500000000 statements"));
}

// A listing prints a line for each field that is set, and reads each string whole: of 200 fields that hold a program's
// constant of a megabyte, a call took milliseconds, and a loop of them went on for hours within the limit of jumps.
TEST_F(Builtins, ListingAnEntityCountsItsLinesAndStringsAgainstTheLimitOfStatements)
{
    std::string fields, set;
    for (int i = 0; i < 200; i++) {
        fields += COM_Format("field f%d: string; field n%d: float;\n", i, i);
        set += COM_Format("e.f%d = s; e.n%d = 1; ", i, i);
    }
    const std::string entity = "var s = \"" + std::string(1 << 20, 'A') + "\"; var e = spawn(); " + set;
    for (const std::string& listing :
         {std::string("eprint(e);"), "e = spawn(); " + set + "self = e; objecterror(\"x\");"})
        EXPECT_THAT(Output(entity + "for var i = 0; i < 10000; i++ { " + listing + R"(} print("done\n");)", fields),
                    HasSubstr("server runaway loop counter hit limit of 500000000 statements"))
            << listing;
    EXPECT_THAT(Output(R"(var e = spawn(); e.f1 = "a"; e.n1 = 2; for var i = 0; i < 100; i++ { eprint(e); }
                          print("done\n");)",
                       fields),
                testing::EndsWith("done\n"));
}

// Each waiting dump prints every entity when the buffer runs: a loop that queued thousands of them held the next frame
// for as many listings of all the entities.
TEST_F(Builtins, ACoreDumpWaitsInTheBufferOnlyOnce)
{
    Output("for var i = 0; i < 1000; i++ { coredump(); }");
    EXPECT_EQ(test::CountOf(test::Console(""), " entities\n"), 1);
    // The same machine, in the same frame.
    test::Printed([] { Run("main"); });
    EXPECT_EQ(test::CountOf(test::Console(""), " entities\n"), 1) << "once it has run, the next waits again";
    // One lost with the buffer's text holds back no more than the rest of its frame.
    test::Printed([] { Run("main"); });
    Cbuf_Clear();
    host_framecount++;
    test::Printed([] { Run("main"); });
    EXPECT_EQ(test::CountOf(test::Console(""), " entities\n"), 1) << "after a clear, in the next frame";
}
