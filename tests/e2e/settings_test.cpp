// The player's settings: the configs at start-up against the command line, and config.cfg as a quit leaves it.
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

size_t CountOf(std::string_view text, std::string_view wanted)
{
    size_t count = 0;
    for (size_t at = text.find(wanted); at != std::string_view::npos; at = text.find(wanted, at + 1))
        count++;
    return count;
}

// The configs run once, and the command line after them, however many times they wait: "wait" in a config holds the
// start-up script back until there is nothing else to run, not until a second round of the configs.
TEST(SettingsAtStart, TheCommandLineComesAfterConfigsThatWait)
{
    for (const char* autoexec :
         {"echo autoexec done\n", "wait\necho autoexec done\n", "wait\nwait; echo autoexec done\n"}) {
        SCOPED_TRACE(autoexec);
        const test::temp_dir_t userdir;
        userdir.write("ky1/config.cfg", "\"sensitivity\" \"7\"\n\"fov\" \"100\"\n");
        userdir.write("ky1/autoexec.cfg", autoexec);
        test::client_options_t options;
        options.userdir = &userdir;
        options.arguments = {"+set", "sensitivity", "5", "+map", "start"};
        test::client_t client(options);

        const std::string printed = client.run("sensitivity\nfov");
        EXPECT_THAT(printed, HasSubstr("\"sensitivity\" is \"5\""));
        EXPECT_THAT(printed, HasSubstr("\"fov\" is \"100\""));
        EXPECT_EQ(CountOf(client.output(), "execing config.cfg"), 1u);
        const size_t map = client.output().find("SpawnServer: start");
        EXPECT_LT(client.output().find("autoexec done"), map) << "the map comes after the configs";
        EXPECT_EQ(client.quit(), 0);
    }
}

} // namespace
