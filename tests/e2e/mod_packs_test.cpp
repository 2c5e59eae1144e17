// A mod shipped as packs of every kind, as the real program mounts, ranks, lists and reads them.
#include "support/engine.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

// Makes a config whose one line prints the given word when it is executed, so the output of exec
// tells which pack the file came from: Echo("notes/a.cfg", "pak0") holds "echo pak0" and a
// newline. With deflate false the entry is stored uncompressed.
tools::archive_entry_t Echo(const std::string& name, const std::string& said, bool deflate = true)
{
    const std::string line = "echo " + said + "\n";
    return {name, tools::bytes_t(line.begin(), line.end()), deflate};
}

// Within a game directory the loose files win, then the pk3s and the folder that stands for one, the later name first,
// then the paks likewise. The names held by more packs tell the ranks apart.
TEST(ModPacks, EveryKindIsRankedListedAndRead)
{
    const test::temp_dir_t home;
    home.write("mod/modinfo.txt", "Packs of every kind");
    // Each rank lacks one name that the rank below it holds, so every name has a different winner:
    // a is loose, b virtual, c stored, d deflated, e pak1, and pak.cfg is left to pak0 alone. A
    // name added to one pack can change both the winner and the file counts that path prints.
    home.write_bytes("mod/pak0.pak", tools::WritePak({Echo("notes/a.cfg", "pak0"), Echo("notes/b.cfg", "pak0"),
                                                      Echo("notes/c.cfg", "pak0"), Echo("notes/d.cfg", "pak0"),
                                                      Echo("notes/e.cfg", "pak0"), Echo("notes/pak.cfg", "pak0")}));
    home.write_bytes("mod/pak1.pak", tools::WritePak({Echo("notes/a.cfg", "pak1"), Echo("notes/b.cfg", "pak1"),
                                                      Echo("notes/c.cfg", "pak1"), Echo("notes/d.cfg", "pak1"),
                                                      Echo("notes/e.cfg", "pak1")}));
    // The archive comment comes after the zip's end record, so a reader cannot expect that record
    // in the file's last 22 bytes and has to search for it.
    home.write_bytes("mod/Deflated.pk3",
                     tools::WritePk3({Echo("notes/a.cfg", "deflated"), Echo("notes/b.cfg", "deflated"),
                                      Echo("notes/c.cfg", "deflated"), Echo("notes/d.cfg", "deflated"),
                                      Echo("Notes/Deep/Deflated.cfg", "deep")},
                                     "a comment at the end"));
    home.write_bytes("mod/stored.pk3",
                     tools::WritePk3({Echo("notes/a.cfg", "stored", false), Echo("notes/b.cfg", "stored", false),
                                      Echo("notes/c.cfg", "stored", false)}));
    home.write("mod/virtual.pk3dir/notes/a.cfg", "echo virtual\n");
    home.write("mod/virtual.pk3dir/notes/b.cfg", "echo virtual\n");
    home.write("mod/notes/a.cfg", "echo loose\n");
    // Without a comment the zip's end record takes 22 bytes, so cutting off 10 leaves it
    // incomplete. No other pack holds notes/damaged.cfg, so the which command below shows that
    // nothing of this pack was mounted.
    const tools::bytes_t whole = tools::WritePk3({Echo("notes/damaged.cfg", "damaged")});
    home.write_bytes("mod/damaged.pk3", tools::bytes_t(whole.begin(), whole.end() - 10));

    test::server_t server({.arguments = {"-game", "mod"}, .userdir = &home});
    const std::string mod = home / "mod/";
    EXPECT_THAT(server.output(),
                HasSubstr(mod + "damaged.pk3 is not a PK3 file\nunable to load pak \"" + mod + "damaged.pk3\"\n"));
    // The list is matched as one unbroken string, so a damaged.pk3 mounted anywhere between these
    // packs would fail the check.
    EXPECT_THAT(server.run("path"),
                HasSubstr("Current search path:\n" + mod + "\n" + mod + "virtual.pk3dir (virtual pack)\n" + mod +
                          "stored.pk3 (3 files)\n" + mod + "Deflated.pk3 (5 files)\n" + mod + "pak1.pak (5 files)\n" +
                          mod + "pak0.pak (6 files)\n"));
    // The last name is asked for in capitals though the pack stores it as Notes/Deep/Deflated.cfg:
    // the lookup must ignore case.
    EXPECT_EQ(server.run("exec notes/a.cfg\nexec notes/b.cfg\nexec notes/c.cfg\nexec notes/d.cfg\nexec notes/e.cfg\n"
                         "exec notes/pak.cfg\nexec NOTES/DEEP/DEFLATED.CFG"),
              "execing notes/a.cfg\nloose \nexecing notes/b.cfg\nvirtual \nexecing notes/c.cfg\nstored \n"
              "execing notes/d.cfg\ndeflated \nexecing notes/e.cfg\npak1 \nexecing notes/pak.cfg\npak0 \n"
              "execing NOTES/DEEP/DEFLATED.CFG\ndeep \n");
    EXPECT_EQ(server.run("which notes/a.cfg\nwhich notes/b.cfg\nwhich notes/d.cfg\nwhich notes/pak.cfg\n"
                         "which notes/damaged.cfg"),
              "notes/a.cfg is file " + mod + "notes/a.cfg\nnotes/b.cfg is in virtual package virtual.pk3dir\n" +
                  "notes/d.cfg is in package Deflated.pk3\nnotes/pak.cfg is in package pak0.pak\n" +
                  "notes/damaged.cfg isn't anywhere\n");

    // Each name once, in order, whatever holds it; the pk3's directory in the letters it was stored with.
    EXPECT_EQ(server.run("dir notes/*"), "notes/a.cfg\nnotes/b.cfg\nnotes/c.cfg\nnotes/d.cfg\nNotes/Deep\n"
                                         "notes/e.cfg\nnotes/pak.cfg\n");
    // The question mark stands for exactly one character, so a.cfg to e.cfg match and pak.cfg does
    // not. The second pattern has to find Notes/Deep in spite of its capitals.
    EXPECT_EQ(server.run("dir notes/?.c*\ndir */deep/*\ndir notes/none*"),
              "notes/a.cfg\nnotes/b.cfg\nnotes/c.cfg\nnotes/d.cfg\nnotes/e.cfg\nNotes/Deep/Deflated.cfg\n"
              "No files found.\n");
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
