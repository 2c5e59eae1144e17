/*
 * Keeps the font slots filled: a bitmap picture with a width for each character, and a scalable
 * font where there is one. Draw_InitFonts names the slots and registers the cvars and loadfont,
 * Draw_StartFonts loads every slot, and loadfont replaces the font of one. Both loads run through
 * Draw_LoadFont, which stores the request in the slot before it checks whether textures can be
 * made. Draw_StopFonts leaves the requests in place, so the next start brings back the same fonts.
 */
#include "render/draw/font.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "render/draw/picture.h"
#include "render/draw/scalable/font.h"

#include <algorithm>
#include <cmath>

std::array<draw_font_t, MAX_FONTS> draw_fonts;

namespace {

cvar_t r_font_postprocess_blur{CVAR_SAVE, "r_font_postprocess_blur", "0", "font blur amount"};
cvar_t r_font_postprocess_outline{CVAR_SAVE, "r_font_postprocess_outline", "0", "font outline amount"};
cvar_t r_font_postprocess_shadow_x{CVAR_SAVE, "r_font_postprocess_shadow_x", "0",
                                   "font shadow X shift amount, applied during outlining"};
cvar_t r_font_postprocess_shadow_y{CVAR_SAVE, "r_font_postprocess_shadow_y", "0",
                                   "font shadow Y shift amount, applied during outlining"};
cvar_t r_font_postprocess_shadow_z{CVAR_SAVE, "r_font_postprocess_shadow_z", "0",
                                   "font shadow Z shift amount, applied during blurring"};
cvar_t r_font_hinting{CVAR_SAVE, "r_font_hinting", "3",
                      "0 = no hinting, 1 = light autohinting, 2 = full autohinting, 3 = full hinting"};
cvar_t r_font_antialias{CVAR_SAVE, "r_font_antialias", "1", "0 = monochrome, 1 = grey"};

constexpr const char* DEFAULT_FONT = "gfx/conchars";
// Indexed by slot number, so the order matters. A title is also the word loadfont accepts and part
// of the slot's first path, as in gfx/font_sbar.
constexpr const char* SLOT_TITLES[MAX_FONTS] = {"default", "console", "sbar",  "notify", "chat",  "centerprint",
                                                "infobar", "menu",    "user0", "user1",  "user2", "user3",
                                                "user4",   "user5",   "user6", "user7"};

// A copy taken when a font is chosen. Changing one of these cvars later does not alter the
// settings of a slot until loadfont is run for it.
font_settings_t CurrentSettings()
{
    return {r_font_antialias.integer,          r_font_hinting.integer,
            r_font_postprocess_outline.value,  r_font_postprocess_blur.value,
            r_font_postprocess_shadow_x.value, r_font_postprocess_shadow_y.value,
            r_font_postprocess_shadow_z.value};
}

cachepic_t* FindPicture(const draw_font_t& font)
{
    constexpr unsigned FLAGS = PIC_QUIET | PIC_NOCOMPRESSION;
    cachepic_t* pic = Draw_CachePic(font.texpath.view(), FLAGS);
    // The first empty entry ends the search, so in "a,,b" the picture b is not tried.
    for (const game_path_t& fallback : font.fallbacks) {
        if (!Draw_IsPicMissing(pic) || fallback.empty())
            break;
        pic = Draw_CachePic(fallback.view(), FLAGS);
    }
    // The font keeps the one it takes.
    if (Draw_IsPicMissing(pic))
        return Draw_CachePic(DEFAULT_FONT, PIC_NOCOMPRESSION | PIC_KEEP);
    // Asks again by name to add PIC_KEEP, which the trial lookups leave out so that pictures
    // merely tried are not kept.
    return Draw_CachePic(pic->name.view(), PIC_KEEP);
}

// A value that is not a finite number, or a scale that is not above 0, would hide the slot's text or throw it off the
// screen: it is skipped with a warning, and what was there before stays.
bool IsUsable(float value, const char* property, zstring_t token, bool is_scale = false)
{
    if (std::isfinite(value) && (!is_scale || value > 0))
        return true;
    Con_Printf("Warning: skipped font %s %s: %s\n", property, token.c_str(),
               is_scale ? "a scale must be a number above 0" : "not a finite number");
    return false;
}

// Text that ends early, or is empty, leaves the remaining characters at the width they had, which
// Draw_LoadFont has set to 1.
void ReadWidths(std::string_view text, draw_font_t& font)
{
    const auto read_property = [&text](float& property, const char* name, bool is_scale) {
        const auto token = COM_ParseToken_Simple(text);
        if (token && IsUsable(COM_ToFloat(*token), name, *token, is_scale))
            property = COM_ToFloat(*token);
    };

    // Counts for the widths that follow it, until another value replaces it: "extraspacing 0.1 0.5
    // 0.5" gives 0.6 twice.
    float extra_spacing = 0;
    // The count rises for widths alone, since properties may stand between them. Reading stops
    // once every character has its width, so a property after the last one has no effect.
    for (size_t character = 0; character < font.width_of.size();) {
        const auto token = COM_ParseToken_Simple(text);
        if (!token)
            return;
        if (token->find_first_of("0123456789+-.") == 0) {
            const float width = COM_ToFloat(*token) + extra_spacing;
            if (IsUsable(width, "width", *token))
                font.width_of[character] = width;
            // A rejected width still uses up its character, or all later widths would move to the
            // wrong one.
            character++;
        } else if (*token == "extraspacing") {
            read_property(extra_spacing, "extraspacing", false);
        } else if (*token == "scale") {
            read_property(font.scale, "scale", true);
        } else {
            Con_Printf("Warning: skipped unknown font property %s\n", token->c_str());
            // Drops the value of the unknown property too; a number left behind would be read as
            // the next width.
            COM_ParseToken_Simple(text);
        }
    }
}

void PrintUsage()
{
    Con_Print("Available font commands:\n");
    for (const draw_font_t& font : draw_fonts)
        Con_Printf("  loadfont %s gfx/tgafile[...] [sizes...]\n", font.title);
    Con_Print("A font can simply be gfx/tgafile, or alternatively you\n"
              "can specify multiple fonts and faces\n"
              "Like this: gfx/vera-sans:2,gfx/fallback:1\n"
              "to load face 2 of the font gfx/vera-sans and use face 1\n"
              "of gfx/fallback as fallback font.\n"
              "You can also specify a list of font sizes to load, like this:\n"
              "loadfont console gfx/conchars,gfx/fallback 8 12 16 24 32\n"
              "In many cases, 8 12 16 24 32 should be a good choice.\n");
}

// Takes "name[:face][,]" off the list.
std::string_view TakeFontName(std::string_view& list, int& face)
{
    const std::string_view item = list.substr(0, list.find(','));
    // Without a comma the item is the whole list, and the minimum keeps the cut inside it.
    // "gfx/a:2,gfx/b" yields gfx/a with face 2 and leaves gfx/b. An empty list yields an empty
    // name and face 0.
    list.remove_prefix(std::min(item.size() + 1, list.size()));
    const size_t colon = item.find(':');
    face = colon == item.npos ? 0 : COM_ToInt(item.substr(colon + 1));
    return item.substr(0, colon);
}

void Draw_LoadFont_f()
{
    if (Cmd_Argc() < 2)
        return PrintUsage();
    const auto font = std::find_if(draw_fonts.begin(), draw_fonts.end(),
                                   [](const draw_font_t& slot) { return Cmd_Argv(1) == slot.title; });
    if (font == draw_fonts.end())
        return Con_Print("font function not found\n");

    // Naming just the slot puts it back to the default font.
    std::string_view list = Cmd_Argc() > 2 ? Cmd_Argv(2) : DEFAULT_FONT;
    const std::string_view name = TakeFontName(list, font->req_face);
    // Every entry is written, also when the list has run out, so no fallback of an earlier
    // loadfont survives.
    for (int i = 0; i < MAX_FONT_FALLBACKS; i++)
        font->fallbacks[i] = TakeFontName(list, font->fallback_faces[i]);

    for (int i = 0; i < MAX_FONT_SIZES; i++) {
        const float size = COM_ToFloat(Cmd_Argv(3 + i));
        // A size that is out of range becomes -1, but 0 in the first place. "8 5000 16" gives 8,
        // -1, 16, so unused entries can stand between good ones.
        font->req_sizes[i] = size > 0.001f && size < 1000 ? size : i == 0 ? 0 : -1;
    }
    Draw_LoadFont(true, name, *font);
}

} // namespace

void Draw_LoadFont(bool override, std::string_view name, draw_font_t& font)
{
    // Without `override` a slot that already has a path keeps it and its settings. That is how a
    // font chosen with loadfont survives a restart of the module.
    if (override || font.texpath.empty()) {
        font.texpath = name;
        font.settings = CurrentSettings();
    }
    // The request is stored by now, so a loadfont that runs before there are textures takes effect
    // in Draw_StartFonts.
    if (!draw_texture_pool)
        return;

    // The slot's name with the extension of a scalable font, or its fallbacks, give it one; the bitmap font stays for
    // what that lacks, and for all text when there is none.
    Font_Unload(font);
    // Draw_StopFonts raises it as well, so a revision remembered from before no longer matches.
    font.revision++;
    if (!r_font_disable_freetype.integer)
        Font_LoadScalable(font.texpath, font);
    font.pic = FindPicture(font);
    // Reset before reading, because a short or absent width file would otherwise leave values of
    // the previous font.
    font.width_of.fill(1);
    font.scale = 1;
    // Named after the picture that was found, not the one asked for: a slot that ends up with
    // gfx/conchars reads gfx/conchars.width.
    ReadWidths(FS_LoadFile(COM_FormatTemp("%s.width", font.pic->name.c_str()), true).text(), font);
    // Character 0 is left out of the maximum. The scale is read from the same file, so this has to
    // come after ReadWidths.
    font.maxcharwidth = font.scale * *std::max_element(font.width_of.begin() + 1, font.width_of.end());

    // No line has a width of -1, so the stored value cannot pass for that of the new font.
    if (&font == &draw_fonts[FONT_CONSOLE])
        con_linewidth = -1;
}

void Draw_InitFonts()
{
    Cvar_RegisterVariables({&r_font_postprocess_blur, &r_font_postprocess_outline, &r_font_postprocess_shadow_x,
                            &r_font_postprocess_shadow_y, &r_font_postprocess_shadow_z, &r_font_hinting,
                            &r_font_antialias});
    Font_Init();
    Cmd_AddCommand("loadfont", Draw_LoadFont_f,
                   "loadfont function tganame loads a font; example: loadfont console gfx/veramono; loadfont without "
                   "arguments lists the available functions");

    for (int slot = 0; slot < MAX_FONTS; slot++) {
        draw_fonts[slot].title = SLOT_TITLES[slot];
        // Gives text a usable width even before a font is loaded.
        draw_fonts[slot].width_of.fill(1);
    }
    // Set in advance so that Draw_StartFonts, which does not override, leaves it alone instead of
    // choosing gfx/font_default.
    draw_fonts[FONT_DEFAULT].texpath = DEFAULT_FONT;
}

void Draw_StartFonts()
{
    // The library has to be open before the loop, as each slot may load a scalable font.
    Font_OpenLibrary();
    for (draw_font_t& font : draw_fonts)
        Draw_LoadFont(false, COM_Format("gfx/font_%s", font.title), font);
}

void Draw_StopFonts()
{
    // Fonts go before the library they were opened with.
    Font_UnloadSlotFonts();
    Font_CloseLibrary();
    for (draw_font_t& font : draw_fonts) {
        // GL_Draw_Shutdown stops the pictures next, and this pointer must not outlast them.
        font.pic = nullptr;
        font.revision++;
    }
}
