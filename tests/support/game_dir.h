// The engine's core and file system, started on a temporary base directory. One at a time; any number in a row.
//
//     test::game_dir_t game;
//     game.write("maps/box.ent", "{ }");
//     EXPECT_THAT(test::Console("which maps/box.ent"), HasSubstr("is file"));
#pragma once

#include "support/paths.h"

#include <vector>

namespace test {

class game_dir_t {
public:
    // The options follow "-basedir <base> -nohome" on the command line. The palette is loaded too.
    explicit game_dir_t(const std::vector<std::string>& options = {});
    ~game_dir_t();

    // Shuts the file system down and starts it again on the same files.
    void restart(const std::vector<std::string>& options = {});

    // Names are relative to the base game's directory, into which the engine also writes. A loose file is seen at
    // once, a pack after FS_Rescan, a palette after Palette_Load.
    void write(std::string_view name, std::string_view contents) const { base.write(InGame(name), contents); }
    template <typename Bytes>
    void write_bytes(std::string_view name, const Bytes& bytes) const
    {
        base.write_bytes(InGame(name), bytes);
    }
    std::string read(std::string_view name) const { return base.read(InGame(name)); }
    bool exists(std::string_view name) const { return base.exists(InGame(name)); }
    std::string operator/(std::string_view name) const { return base / InGame(name); }

    const temp_dir_t base;

private:
    static std::string InGame(std::string_view name);
    void start(const std::vector<std::string>& options);
};

} // namespace test
