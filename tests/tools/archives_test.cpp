// The archive writers that tests make their packs with: what a format's fields cannot hold is refused, not cut to fit,
// which would give the pack other names than the test asked for.
#include "writers/archives.h"

#include <gmock/gmock.h>

#include <functional>

namespace tools {
namespace {

using testing::StrEq;
using testing::ThrowsMessage;

std::vector<archive_entry_t> Named(const std::string& name)
{
    return {{name, ToBytes("x")}};
}

TEST(ArchiveWriters, RefuseWhatTheFormatsFieldsCannotHold)
{
    const std::string pak_name = "maps/" + std::string(52, 'p'), wad_name = "a_very_long_lump";
    const struct {
        std::function<bytes_t()> write;
        std::string message;
    } cases[] = {
        {[&] { return WritePak(Named(pak_name)); },
         "a pak holds names of at most 56 characters, not the 57 of \"" + pak_name + "\""},
        {[&] { return WriteWad2(Named(wad_name + "s")); },
         "a wad holds lump names of at most 16 characters, not the 17 of \"a_very_long_lumps\""},
        {[&] {
             return WriteWad3({{wad_name + "s", {}}}, TestPalette());
         },
         "a wad holds lump names of at most 16 characters, not the 17 of \"a_very_long_lumps\""},
        {[&] {
             return WritePk3(std::vector<archive_entry_t>(65536, {"a", {}}));
         },
         "a pk3 holds at most 65535 entries, not 65536"},
        {[&] { return WritePk3(Named(std::string(65536, 'n'))); },
         "a pk3 holds names of at most 65535 characters, not the 65536 of \"" + std::string(64, 'n') + "...\""},
        {[&] { return WritePk3(Named("a"), std::string(65536, 'c')); },
         "a pk3 holds a comment of at most 65535 characters, not the 65536 of \"" + std::string(64, 'c') + "...\""},
    };
    for (const auto& c : cases)
        EXPECT_THAT(c.write, ThrowsMessage<std::runtime_error>(StrEq(c.message)));

    // A name that fills its field is whole, with no terminator.
    const bytes_t pak = WritePak(Named(pak_name.substr(1)));
    EXPECT_EQ(std::string(pak.begin() + 13, pak.begin() + 13 + 56), pak_name.substr(1)); // after the header and "x"
    const bytes_t wad = WriteWad2(Named(wad_name));
    EXPECT_EQ(std::string(wad.end() - 16, wad.end()), wad_name);
}

} // namespace
} // namespace tools
