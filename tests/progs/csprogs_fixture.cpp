/*
 * Builds client programs from test source and calls functions in the loaded one. Source gains
 * whichever required functions it lacks, then is compiled with the sample's definitions in front.
 * Both Run overloads share one template, which looks the function up by name and returns its
 * output as text.
 */
#include "progs/csprogs_fixture.h"

#include "compiler/compile.h"
#include "support/paths.h"

// Every client-side program must have these four; a test's source has those it does not define, doing nothing.
std::string WithRequiredFunctions(const std::string& source)
{
    constexpr std::pair<const char*, const char*> REQUIRED[] = {
        {"fn CSZC_Init(", "fn CSZC_Init() {}\n"},
        {"fn CSZC_UpdateView(", "fn CSZC_UpdateView(width: float, height: float) {}\n"},
        {"fn CSZC_InputEvent(",
         "fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return 0; }\n"},
        {"fn CSZC_ConsoleCommand(", "fn CSZC_ConsoleCommand(line: string) -> float { return 0; }\n"},
    };
    std::string text = source;
    // The match is on exact text: source with `fn CSZC_Init (`, spaced before the parenthesis,
    // still gets the stub as well.
    for (const auto& [name, definition] : REQUIRED)
        if (source.find(name) == std::string::npos)
            text += definition;
    return text;
}

std::vector<uint8_t> CompileClientProgram(const std::string& source)
{
    const zorvac::result_t result =
        zorvac::Compile({{"test.zc", "include \"defs/client.zc\";\n" + WithRequiredFunctions(source)}},
                        {test::SourcePath("sample/scripts")});
    // ASSERT_EQ can't be used in a function that returns a value, so after a failed compile the
    // test carries on with whatever program holds.
    EXPECT_EQ(result.ErrorText(), "") << source;
    return result.program;
}

namespace {

template <typename... Arguments>
std::string RunWith(const char* function, const Arguments&... arguments)
{
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    std::string error;
    const std::string printed = test::Printed([&] {
        error = test::HostErrorOf([&] { PRVM_Call(PRVM_ED_FindFunctionNumber(function), "missing", arguments...); });
    });
    return printed + error;
}

} // namespace

std::string ClientProgramTest::Run(const char* function)
{
    return RunWith(function);
}

std::string ClientProgramTest::Run(const char* function, std::string_view argument)
{
    return RunWith(function, argument);
}
