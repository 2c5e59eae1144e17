// A player who joins a server whose models come in a pack over HTTP: what he sees once the pack is there.
#include "core/bytes.h"
#include "support/client.h"
#include "support/http_server.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;

// The sample's base directory with the server's own pack of `files` beside it.
class base_with_pack_t {
public:
    explicit base_with_pack_t(const std::vector<tools::archive_entry_t>& files)
    {
        const fs::path sample = test::BuildPath("sample/ky1");
        const fs::path game = fs::path(dir.path()) / "ky1";
        fs::create_directories(game);
        for (const auto& file : fs::directory_iterator(sample))
            fs::create_symlink(file.path(), game / file.path().filename());
        pack = tools::WritePk3(files);
        dir.write_bytes("ky1/beams.pk3", pack);
    }

    std::string path() const { return dir.path(); }

    tools::bytes_t pack;

private:
    test::temp_dir_t dir;
};

tools::bytes_t SampleFile(const std::string& name)
{
    const std::string bytes = test::ReadWholeFile(test::BuildPath("sample/ky1/" + name));
    return {bytes.begin(), bytes.end()};
}

// From modellist: the kilobytes that the model holds, or -1 when it is not listed.
int ModelKilobytes(const std::string& printed, const std::string& name)
{
    std::smatch found;
    const std::regex line(" *([0-9]+)K " + name + "\n");
    return std::regex_search(printed, found, line) ? std::stoi(found[1]) : -1;
}

// The lightning and beam models are asked for before the server's pack has come: once it is mounted, the beams that
// it holds are drawn.
TEST(ModelDownload, BeamModelsThatComeInTheServersPackAreLoaded)
{
    test::http_server_t http;
    const base_with_pack_t base({{"progs/bolt.mdl", SampleFile("progs/torch.mdl")}});
    http.body = AsText(base.pack);
    test::server_t server({.arguments = {"+sv_curl_defaulturl", http.url(""), "+sv_curl_serverpackages",
                                         "progs/bolt.mdl", "+map", "start"},
                           .basedir = base.path()});
    test::client_options_t options;
    options.environment = {"no_proxy=*"};
    test::client_t client(options);

    client.run("connect " + server.address());
    bool entered = false;
    for (int round = 0; round < 2000 && !entered; round++) {
        http.serve();
        entered = client.process.wait_for("player enters the hollow", 0.05).has_value();
    }
    ASSERT_TRUE(entered);
    EXPECT_THAT(http.last_request, testing::HasSubstr("GET /beams.pk3 "));
    const std::string models = client.run("modellist");
    EXPECT_GT(ModelKilobytes(models, "progs/bolt.mdl"), 0);
    EXPECT_EQ(ModelKilobytes(models, "progs/bolt2.mdl"), 0) << "not in the pack";

    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
