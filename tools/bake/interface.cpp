// The pictures of the engine's own status bar and menus. Their names and sizes are the engine's.
#include "bake/bake.h"
#include "bake/lettering.h"
#include "bake/materials.h"
#include "bake/palette.h"
#include "bake/sculpt.h"

namespace tools {
namespace {

constexpr colour_t BRASS = Rgb(0xA07838);
constexpr pen_t TITLE_PEN = {17, 0.6, Rgb(0xFFD890), Rgb(0xD04818)};
constexpr pen_t SMALL_PEN = {9, 0.52, Rgb(0xD8DCE0), Rgb(0xB0B4BC)};

struct album_t {
    files_t files;

    void add(const std::string& name, const canvas_t& picture)
    {
        files.push_back({"gfx/" + name + ".tga", ToTGA(picture)});
    }
};

shape_t Model(const path_t& sample, const std::string& name)
{
    return ParseSource(sample / "models" / (name + ".txt"), Sculpt);
}

void Centre(canvas_t& canvas, const canvas_t& top, int y)
{
    Overlay(canvas, top, (canvas.width - top.width) / 2, y);
}

canvas_t Framed(const canvas_t& picture, int width, int height)
{
    return Crop(picture, (picture.width - width) / 2, (picture.height - height) / 2, width, height);
}

// Dark iron in a brass rim, lit from above. Without `mottled` any part of it can be tiled.
canvas_t Panel(int width, int height, bool mottled = true)
{
    return PaintCanvas(width, height, [&](double x, double y) {
        const double from_edge = std::min({x, y, width - x, height - y});
        const double grain = mottled ? 0.6 + 0.8 * Noise(x / 256, y / 256, 16, 16, 4, 50) : 1;
        if (from_edge < 1)
            return Rgb(0x08080A);
        if (from_edge < 2)
            return BRASS * ((from_edge == x || from_edge == y ? 1 : 0.55) * grain);
        return Rgb(0x242830) * (grain * (0.55 + 0.45 * Ease(2, 6, from_edge)));
    });
}

// Sinks a dark well into a panel.
void Recess(canvas_t& panel, int x, int y, int width, int height)
{
    Overlay(panel, canvas_t::Filled(width, height, {}), x, y, 0.55);
    Overlay(panel, canvas_t::Filled(width, 1, {Rgb(0x707888)}), x, y + height, 0.4);
}

canvas_t Badge(int size, double heat = 0.6)
{
    const canvas_t fine = PaintCanvas(3 * size, 3 * size, [&](double x, double y) {
        const double u = x / size / 1.5 - 1, v = y / size / 1.5 - 1;
        return pixel_t{FireColour(heat + 0.2 * v), Sigil(u * 1.1, v * 1.1)};
    });
    return Outlined(Shrunk(fine, 3));
}

canvas_t Plaque(std::string_view text)
{
    const canvas_t words = Lettering(text, TITLE_PEN);
    canvas_t plaque = Panel(words.width + 20, 25);
    Centre(plaque, words, 1);
    return plaque;
}

canvas_t Rows(std::initializer_list<std::string_view> rows, int width, int spacing, int top, const pen_t& pen)
{
    canvas_t list = ClearCanvas(width, spacing * int(rows.size()) + 4);
    for (const std::string_view row : rows) {
        Overlay(list, Lettering(row, pen), 0, top);
        top += spacing;
    }
    return list;
}

void AddDigits(album_t& album, const std::string& prefix, const pen_t& pen)
{
    for (char digit = '0'; digit <= '9'; digit++)
        album.add(prefix + digit, Framed(Lettering({&digit, 1}, pen), 24, 24));
    album.add(prefix + "minus", Framed(Lettering("-", pen), 24, 24));
}

void AddBars(album_t& album)
{
    canvas_t status = Panel(320, 24), inventory = Panel(320, 24);
    album.add("scorebar", status);
    for (const int x : {24, 136, 248})
        Recess(status, x + 1, 2, 69, 19);
    for (const int x : {96, 208})
        Overlay(status, Tinted(Badge(14), Rgb(0x606060)), x + 1, 5);
    for (int slot = 0; slot < 4; slot++)
        Recess(inventory, 8 + 48 * slot, 0, 28, 8);
    Recess(inventory, 192, 8, 96, 13);
    album.add("sbar", status);
    album.add("ibar", inventory);
}

// The warden's helmet, bloodier as health falls.
void AddFaces(album_t& album, const shape_t& player)
{
    for (int hurt = 0; hurt < 5; hurt++)
        for (const bool pain : {false, true}) {
            canvas_t face = Portrait(player, 24, 24, {pain ? 25.0 : 0.0, pain ? -12.0 : 3.0 * hurt, 0, 0.16});
            for (int i = 0; pixel_t & pixel : face.pixels) {
                const double stain = Noise(i % 24 / 24.0, i / 24 / 24.0, 7, 3, 2, 51) + 0.11 * hurt;
                pixel.colour = pixel.colour * Mix(Rgb(0xFFFFFF), Rgb(0xB01810), Ease(0.8, 0.9, stain) + 0.4 * pain);
                i++;
            }
            album.add((pain ? "face_p" : "face") + std::to_string(hurt + 1), Outlined(face));
        }
}

void AddWeapon(album_t& album, const std::string& slot, const shape_t& model)
{
    const canvas_t icon = Portrait(model, 24, 16, {-70, 20});
    album.add("inv_" + slot, Outlined(Tinted(icon, Rgb(0xC0C0C0))));
    album.add("inv2_" + slot, Outlined(icon, FireColour(0.45)));
    for (int flash = 1; flash <= 5; flash++)
        album.add("inva" + std::to_string(flash) + "_" + slot, Outlined(icon, FireColour(1.1 - 0.18 * flash)));
}

void AddTextBox(album_t& album)
{
    const canvas_t box = Framed(Panel(28, 28, false), 32, 32);
    const struct {
        const char* name;
        int x, y;
    } pieces[] = {{"tl", 0, 0},   {"ml", 0, 8},  {"bl", 0, 24}, {"tm", 8, 0},  {"mm", 8, 8},
                  {"mm2", 8, 16}, {"bm", 8, 24}, {"tr", 24, 0}, {"mr", 24, 8}, {"br", 24, 24}};
    for (const auto& piece : pieces)
        album.add(std::string("box_") + piece.name, Crop(box, piece.x, piece.y, piece.x == 8 ? 16 : 8, 8));
}

// Rendered with a green shirt and blue pants, which then go into the ramps that the engine recolours.
bytes_t PlayerPicture(const shape_t& player)
{
    const bitmap_t figure = ToBitmap(Portrait(player, 48, 56, {.shirt = Rgb(0x00FF00), .pants = Rgb(0x0000FF)}));
    indexed_t picture = {figure.width, figure.height};
    for (const rgba8_t p : figure.pixels) {
        uint8_t index = PaletteIndex(p);
        if (p.g > 2 * p.r && p.g > 2 * p.b)
            index = SHIRT_RAMP + p.g / 16;
        else if (p.b > 2 * p.r && p.b > 2 * p.g)
            index = PANTS_RAMP + p.b / 16;
        else if (index / 16 == SHIRT_RAMP / 16 || index / 16 == PANTS_RAMP / 16)
            index = 80 + index % 16;
        picture.pixels.push_back(p.a < 128 ? 255 : index);
    }
    return WriteLMP(picture);
}

// The menu shows a page as it is, so what would run over its frame, or off it, stops the bake rather than being cut.
void PutOnPage(canvas_t& page, const canvas_t& piece, int x, int y)
{
    constexpr int FRAME = 2;
    for (int row = 0; row < piece.height; row++)
        for (int column = 0; column < piece.width; column++) {
            const bool inside = x + column >= FRAME && x + column < page.width - FRAME && y + row >= FRAME &&
                                y + row < page.height - FRAME;
            if (piece.at(column, row).alpha > 0 && !inside)
                throw std::runtime_error("the line runs over the edge of the page");
        }
    Overlay(page, piece, x, y);
}

// A place, size or step on a page, in pixels. One beyond any page would run over its edge in any case; told here, it
// names its own line, and it never reaches an int that it does not fit or a picture larger than memory.
int PagePixels(const keys_t& options, std::string_view key, int fallback)
{
    constexpr double MOST_PIXELS = 1000;
    const double pixels = options.number(key, fallback);
    if (!(std::abs(pixels) <= MOST_PIXELS))
        throw std::runtime_error("the line runs over the edge of the page");
    return int(pixels);
}

// The Help menu turns through gfx/help0 to help5, whatever the game holds: a page too few would show as a picture
// that is missing, one too many never.
constexpr size_t HELP_PAGES = 6;

std::vector<canvas_t> HelpPages(const path_t& sample, std::string_view source)
{
    std::vector<canvas_t> pages;
    int y = 0, last_line = 1; // the last statement's, for a help that ends too soon
    RunStatements(source, [&](words_t& words, const keys_t& options, int line) {
        last_line = line;
        const std::string& keyword = words.word();
        if (keyword == "page" && pages.size() == HELP_PAGES) {
            throw std::runtime_error("a page beyond the " + std::to_string(HELP_PAGES) + " that the Help menu shows");
        } else if (keyword == "page") {
            Centre(pages.emplace_back(Panel(320, 200)), Lettering(words.word(), TITLE_PEN), 6);
            y = 36;
        } else if (keyword == "line" && !pages.empty()) {
            const int left = PagePixels(options, "x", 14);
            if (const std::string model = options.text("model"); !model.empty()) {
                const int size = PagePixels(options, "size", 24);
                PutOnPage(pages.back(), Portrait(Model(sample, model), size, size), 12, y - 4);
            }
            if (words.rest.size() > 1)
                PutOnPage(pages.back(), Lettering(words.word(), {9, 0.55}), left, y);
            if (!words.rest.empty())
                PutOnPage(pages.back(), Lettering(words.word(), SMALL_PEN), PagePixels(options, "tab", left), y);
            y += PagePixels(options, "down", 14);
        } else {
            throw std::runtime_error("expected a page, or a line of one");
        }
    });
    if (pages.size() < HELP_PAGES) {
        throw std::runtime_error(std::to_string(last_line) + ": the help ends after " + std::to_string(pages.size()) +
                                 (pages.size() == 1 ? " page" : " pages") + ": the Help menu shows " +
                                 std::to_string(HELP_PAGES));
    }
    return pages;
}

} // namespace

files_t BakeHud(const path_t& sample)
{
    const pen_t digit_pen = {18, 0.9, Rgb(0xF8F0D8), Rgb(0xC89048), 1.45};
    album_t album;
    AddDigits(album, "num_", digit_pen);
    AddDigits(album, "anum_", {18, 0.9, Rgb(0xFF8860), Rgb(0xB81810), 1.45});
    album.add("num_colon", Framed(Lettering(":", digit_pen), 12, 24));
    album.add("num_slash", Framed(Lettering("/", {18, 0.6}), 16, 24));
    AddBars(album);
    AddFaces(album, Model(sample, "player"));
    AddWeapon(album, "shotgun", Model(sample, "v_lance"));
    AddWeapon(album, "srlaunch", Model(sample, "g_mortar"));
    album.add("sb_shells", Outlined(Portrait(Model(sample, "slugs"), 24, 24)));
    album.add("sb_rocket", Outlined(Portrait(Model(sample, "embers"), 24, 24)));
    album.add("sb_armor1", Outlined(Portrait(Model(sample, "armor"), 24, 24, {15, 10})));
    album.add("sb_key1", Outlined(Portrait(Model(sample, "key"), 16, 16, {0, 0})));
    album.add("disc", Badge(24));

    album.add("ranking", Plaque("Standings"));
    album.add("finale", Plaque("The Keep Is Still"));
    album.add("complete", Framed(Plaque("Cleansed"), 192, 25));
    album.add("inter", Rows({"Time", "Secrets", "Husks"}, 160, 40, 8, {18}));
    album.add("loading", Plaque("Loading"));
    album.add("pause", Plaque("Paused"));
    album.add("net", Plaque("Lag"));
    album.add("turtle", Plaque("Slow"));
    album.add("brand", Badge(48));
    return album.files;
}

files_t BakeMenus(const path_t& sample)
{
    album_t album;
    album.add("mainmenu", Rows({"Single Player", "Multiplayer", "Options", "Help", "Quit"}, 232, 20, 0, {15}));
    album.add("sp_menu", Rows({"New Game", "Load", "Save"}, 232, 20, 0, {15}));
    album.add("mp_menu", Rows({"Join a Game", "New Game", "Setup"}, 232, 20, 0, {15}));
    const std::pair<const char*, const char*> titles[] = {
        {"ttl_main", "Grimhollow"}, {"ttl_sgl", "Single Player"}, {"ttl_cstm", "Controls"}, {"p_load", "Load"},
        {"p_save", "Save"},         {"p_multi", "Multiplayer"},   {"p_option", "Options"},  {"vidmodes", "Video"}};
    for (const auto& [name, text] : titles)
        album.add(name, Plaque(text));

    // Some screens print their rows across this picture, so it is only a badge beside the title.
    album.add("zplaque", Badge(26));
    const shape_t ember = Model(sample, "ember");
    for (int frame = 0; frame < 6; frame++)
        album.add("menudot" + std::to_string(frame + 1), Outlined(Portrait(ember, 16, 20, {12.0 * frame, 10})));
    AddTextBox(album);
    // Short enough to end above the setup screen's "Network speed limit", which shares its column.
    album.add("bigbox", Panel(72, 66));
    album.files.push_back({"gfx/menuplyr.lmp", PlayerPicture(Model(sample, "player"))});

    // The credits: a page, with the title over its top and a line along its foot.
    album.add("creditsmiddle", Panel(640, 480));
    canvas_t top = ClearCanvas(640, 64);
    Centre(top, Plaque("Grimhollow"), 24);
    album.add("creditstop", top);
    canvas_t bottom = ClearCanvas(640, 47);
    Centre(bottom, Lettering("Made by the keepers of the Hollow", SMALL_PEN), 16);
    album.add("creditsbottom", bottom);

    const auto pages =
        ParseSource(sample / "help.txt", [&](const std::string& text) { return HelpPages(sample, text); });
    for (size_t page = 0; page < pages.size(); page++)
        album.add("help" + std::to_string(page), pages[page]);
    return album.files;
}

} // namespace tools
