/*
 * Compiles the sample's script programs and the modding guide's example against the sample scripts
 * folder, so a change to scripts, guide or compiler that breaks one of them fails here.
 */
#include "compiler/compile.h"
#include "support/paths.h"

#include <gtest/gtest.h>

namespace {

TEST(SampleScripts, CompileForTheirMachines)
{
    const std::pair<const char*, int> programs[] = {{"server/progs.zc", 5927},
                                                    {"scripted/progs.zc", 5927},
                                                    {"scripted/csprogs.zc", 52195},
                                                    {"scripted/menu.zc", 10020}};
    for (const auto& [entry, crc] : programs) {
        const zorvac::result_t result = zorvac::CompileFile(entry, {test::SourcePath("sample/scripts")});
        ASSERT_TRUE(result.ok()) << result.ErrorText();
        // The checksum's low byte comes first: 5927 is stored as 39, 23, since 39 + 23 * 256 =
        // 5927.
        EXPECT_EQ(result.program[4] | result.program[5] << 8, crc) << entry;
    }
}

TEST(SampleScripts, TheGuidesExampleCompiles)
{
    const std::string guide = test::ReadWholeFile(test::SourcePath("docs/modding.md"));
    const size_t start = guide.find("\ninclude \"defs/server.zc\";");
    // Without this stop, substr would throw on npos.
    ASSERT_NE(start, std::string::npos);
    // The example runs from its include line up to the fence that closes the code block.
    const std::string example = guide.substr(start, guide.find("```", start) - start);
    EXPECT_EQ(zorvac::Compile({{"example.zc", example}}, {test::SourcePath("sample/scripts")}).ErrorText(), "");
}

} // namespace
