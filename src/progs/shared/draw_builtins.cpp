/*
 * Answers a program's calls to draw on the 2D screen, measure text and look up key bindings. A
 * builtin checks its argument count, reads its arguments by index from the running program and
 * passes them to the drawing or key code. Most of the drawing ones check the flag before anything
 * is drawn, returning a negative number on refusal and 1 after drawing. Text takes its font and
 * stretch from the program's globals at the moment of the call, so a program sets those first. The
 * clip area is held by the drawing code and outlasts the call that sets it.
 */
#include "progs/shared/draw_builtins.h"

#include "client/cinematic/player.h"
#include "client/keys/bindings.h"
#include "core/console.h"
#include "progs/menu/router.h"
#include "render/cvars/screen.h"
#include "render/draw/text.h"
#include "vm/builtins/builtin.h"

#include <algorithm>
#include <optional>

namespace {

// The results of a refusal.
constexpr float DRAW_NULL_CHARACTER = -1;
constexpr float DRAW_BAD_FLAG = -2;
constexpr float DRAW_NULL_SCALE = -3;

// FlagArgument accepts every number from 0 to this one, so the flags must stay numbered without
// gaps, with DRAWFLAG_SCREEN as the last.
constexpr int DRAWFLAG_LAST = static_cast<int>(DRAWFLAG_SCREEN);

vec2_t XY(const vec3_t& v)
{
    return {v.x, v.y};
}

// The flag argument, or nothing after the warning "<builtin>: <machine>: wrong DRAWFLAG <n> !".
std::optional<drawflag_t> FlagArgument(int index, const char* builtin)
{
    const int flag = VM_ArgInt(index);
    // The range is checked on the int, before the cast, so that no number outside the enum reaches
    // the drawing code from here.
    if (flag < 0 || flag > DRAWFLAG_LAST) {
        VM_Warning("%s: %s: wrong DRAWFLAG %i !\n", builtin, prog->name(), flag);
        return {};
    }
    return static_cast<drawflag_t>(flag);
}

// A scale with an x or y of 0 draws nothing.
bool CheckScale(const vec3_t& scale, const char* builtin)
{
    // Only an exact 0 is refused; a negative scale passes.
    if (scale.x != 0 && scale.y != 0)
        return true;
    // At least one of the two is 0 here, so the last choice can only mean y alone.
    VM_Warning("%s: scale %s is null !\n", builtin,
               scale.x == 0 && scale.y == 0 ? "x and y"
               : scale.x == 0               ? "x"
                                            : "y");
    return false;
}

// The third component counts for nothing; a program that sets it hears so. Of one such component the notice reads
// "z value<gap>from", with a gap of `gap` and a blank.
void NoticeDepth(const vec3_t& position, const vec3_t& size, const char* builtin, const char* size_name,
                 const char* gap = " ")
{
    // This only reports. The callers drop z themselves through XY, and the drawing goes on.
    const bool in_position = position.z != 0, in_size = size.z != 0;
    if (in_position && in_size)
        Con_Printf("%s: z values from pos and %s discarded\n", builtin, size_name);
    else if (in_position || in_size)
        Con_Printf("%s: z value%s from %s discarded\n", builtin, gap, in_position ? "pos" : size_name);
}

// The font slot and scale that the program's globals choose.
text_style_t ProgramTextStyle()
{
    text_style_t style;
    const float slot = prog->globals.get(prog->global.drawfont);
    // The slot is compared as a float because converting one that an int can't hold is undefined.
    // A slot of 1.5 becomes 1, while -1, MAX_FONTS or a NaN falls back to slot 0.
    style.font = slot >= 0 && slot < static_cast<float>(MAX_FONTS) ? static_cast<int>(slot) : 0;
    const vec3_t stretch = prog->globals.get(prog->global.drawfontscale);
    // A vector of zeros, as in a program that never set the global, keeps the default stretch of
    // text_style_t.
    if (Length(stretch) > 0)
        style.stretch = {stretch.x, stretch.y};
    return style;
}

// Colour and alpha come as two arguments, whose places differ between the builtins: a vector of
// red, green and blue, and a float.
vec4_t ColorArguments(int color, int alpha)
{
    const vec3_t rgb = VM_ArgVector(color);
    return {rgb.x, rgb.y, rgb.z, VM_ArgFloat(alpha)};
}

// A text that is drawn or measured character by character, also where it runs off the screen: each character counts
// against the run's limit of statements, as a program's constant may be a megabyte long.
zstring_t ChargedText(int index)
{
    constexpr size_t CHARACTER_STATEMENTS = 64; // about what placing a glyph takes
    const zstring_t text = VM_ArgString(index);
    // The charge falls before any glyph is placed. A text of 1000 characters costs 64000
    // statements, and its colour codes are counted as well.
    VM_ChargeStatements(text.size() * CHARACTER_STATEMENTS);
    return text;
}

// Font and stretch come from the program's globals; the rest of the style comes from the
// arguments.
void DrawText(std::string_view text, const vec3_t& position, const vec3_t& scale, const vec4_t& color, drawflag_t flag,
              bool color_codes)
{
    text_style_t style = ProgramTextStyle();
    style.size = XY(scale);
    style.color = color;
    style.flag = flag;
    style.ignore_color_codes = !color_codes;
    Draw_ColoredString(XY(position), text, style, nullptr);
}

} // namespace

// The answer is 0 for every name, without a look at the cache.
void VM_iscachedpic()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(0);
}

void VM_precache_pic()
{
    VM_ExpectArgs(1);
    const zstring_t name = VM_ArgName(0);
    // VM_Return sets the result without leaving the function. The program gets its own name string
    // back, unless the next check replaces it with the null string for a missing picture.
    VM_Return(VM_Arg<prvm_string_t>(0));
    if (Draw_IsPicMissing(Draw_CachePic(name, PIC_AUTOLOAD)))
        VM_Return(prvm_string_t{});
}

void VM_freepic()
{
    VM_ExpectArgs(1);
    Draw_FreePic(VM_ArgName(0));
}

void VM_getimagesize()
{
    VM_ExpectArgs(1);
    const cachepic_t* pic = Draw_CachePic(VM_ArgName(0), PIC_AUTOLOAD);
    // The vector carries width in x and height in y; z is unused.
    VM_ReturnVector({static_cast<float>(pic->width), static_cast<float>(pic->height), 0});
}

void VM_drawcharacter()
{
    VM_ExpectArgs(6);
    // Only the low byte counts: 321 draws character 65, and 256 becomes 0 and is refused as null.
    const char character = static_cast<char>(VM_ArgInt(1) & 0xff);
    if (character == 0) {
        VM_Warning("VM_drawcharacter: %s passed null character !\n", prog->name());
        VM_ReturnFloat(DRAW_NULL_CHARACTER);
        return;
    }
    // The checks run in the order character, flag, scale, and the first that fails decides the
    // result.
    const std::optional<drawflag_t> flag = FlagArgument(5, "VM_drawcharacter");
    if (!flag) {
        VM_ReturnFloat(DRAW_BAD_FLAG);
        return;
    }
    const vec3_t position = VM_ArgVector(0), scale = VM_ArgVector(2);
    NoticeDepth(position, scale, "VM_drawcharacter", "scale", "");
    if (!CheckScale(scale, "VM_drawcharacter")) {
        VM_ReturnFloat(DRAW_NULL_SCALE);
        return;
    }
    // The view covers a single local character without a terminator, so it is valid only during
    // this call.
    DrawText({&character, 1}, position, scale, ColorArguments(3, 4), *flag, false);
    VM_ReturnFloat(1);
}

namespace {

// What the two string builtins share: `color` is -1 for colour codes in white.
void DrawStringBuiltin(const char* builtin, int color, int alpha, int flag_index)
{
    // Both refusals come before ChargedText, so a refused call is not charged for its characters.
    const std::optional<drawflag_t> flag = FlagArgument(flag_index, builtin);
    if (!flag) {
        VM_ReturnFloat(DRAW_BAD_FLAG);
        return;
    }
    const vec3_t position = VM_ArgVector(0), scale = VM_ArgVector(2);
    if (!CheckScale(scale, builtin)) {
        VM_ReturnFloat(DRAW_NULL_SCALE);
        return;
    }
    NoticeDepth(position, scale, builtin, "scale");
    // Without a colour argument the tint is white, so that the codes in the text set the colours
    // and only alpha comes from the program.
    const vec4_t tint = color >= 0 ? ColorArguments(color, alpha) : vec4_t{1, 1, 1, VM_ArgFloat(alpha)};
    DrawText(ChargedText(1), position, scale, tint, *flag, color < 0);
    VM_ReturnFloat(1);
}

} // namespace

void VM_drawstring()
{
    VM_ExpectArgs(6);
    DrawStringBuiltin("VM_drawstring", 3, 4, 5);
}

void VM_drawcolorcodedstring()
{
    VM_ExpectArgs(5);
    // There is no colour argument here, so alpha and flag each stand one place earlier than in
    // VM_drawstring.
    DrawStringBuiltin("VM_drawcolorcodedstring", -1, 3, 4);
}

void VM_textwidth()
{
    VM_ExpectArgs(2, 3);
    text_style_t style = ProgramTextStyle();
    float multiplier = 1;
    if (VM_ArgCount() == 3) {
        style.size = XY(VM_ArgVector(2));
    } else {
        // Without a size argument the result is in units of the character size: a text 40 wide at
        // size 8 gives 40 * 0.125 = 5.
        style.size = {8, 8};
        multiplier = 0.125f;
        // Near the normal stretch the text is measured at half the stretch and multiplied by twice
        // as much. The two cancel out: the same text measures 20, and 20 * 0.25 is again 5. Change
        // both numbers together or neither.
        if (style.stretch.x >= 0.9f && style.stretch.x <= 1.1f) {
            multiplier = 0.25f;
            style.stretch = style.stretch * 0.5f;
        }
    }
    // The argument says whether colour codes count as codes, the reverse of the style's field.
    style.ignore_color_codes = !VM_ArgBool(1);
    VM_ReturnFloat(Draw_TextWidth(ChargedText(0), style, 1e9f, nullptr).width * multiplier);
}

void VM_drawpic()
{
    VM_ExpectArgs(6);
    const std::optional<drawflag_t> flag = FlagArgument(5, "VM_drawpic");
    if (!flag) {
        VM_ReturnFloat(DRAW_BAD_FLAG);
        return;
    }
    const zstring_t name = VM_ArgName(1);
    const vec3_t position = VM_ArgVector(0), size = VM_ArgVector(2);
    NoticeDepth(position, size, "VM_drawpic", "size");
    // A size of 0 is not refused here, unlike a text's scale; it goes on to Draw_Pic as it is.
    Draw_Pic(Draw_CachePicDefault(name), XY(position), XY(size), ColorArguments(3, 4), *flag);
    VM_ReturnFloat(1);
}

void VM_drawrotpic()
{
    VM_ExpectArgs(8);
    const std::optional<drawflag_t> flag = FlagArgument(7, "VM_drawrotpic");
    if (!flag) {
        VM_ReturnFloat(DRAW_BAD_FLAG);
        return;
    }
    const zstring_t name = VM_ArgName(1);
    const vec3_t position = VM_ArgVector(0), size = VM_ArgVector(2), pivot = VM_ArgVector(3);
    // NoticeDepth handles two vectors, and here there are three, so one notice covers them all.
    if (position.z != 0 || size.z != 0 || pivot.z != 0)
        Con_Printf("VM_drawrotpic: z value from pos/size/org discarded\n");
    Draw_RotPic(Draw_CachePicDefault(name), XY(position), XY(size), XY(pivot), VM_ArgFloat(4), ColorArguments(5, 6),
                *flag);
    VM_ReturnFloat(1);
}

void VM_drawsubpic()
{
    VM_ExpectArgs(8);
    const std::optional<drawflag_t> flag = FlagArgument(7, "VM_drawsubpic");
    if (!flag) {
        VM_ReturnFloat(DRAW_BAD_FLAG);
        return;
    }
    // The size comes before the name here, the other way round from VM_drawpic.
    const zstring_t name = VM_ArgName(2);
    const vec3_t position = VM_ArgVector(0), size = VM_ArgVector(1);
    NoticeDepth(position, size, "VM_drawsubpic", "size");
    const vec2_t first = XY(VM_ArgVector(3));
    // The program gives the part of the picture as a corner and an extent, while the drawing code
    // takes two corners. A corner of (0.25, 0) with an extent of (0.5, 1) ends at (0.75, 1).
    const vec2_t last = first + XY(VM_ArgVector(4));
    Draw_SubPic(Draw_CachePicDefault(name), XY(position), XY(size),
                draw_corners_t::between(first, last, ColorArguments(5, 6)), *flag);
    VM_ReturnFloat(1);
}

void VM_drawfill()
{
    VM_ExpectArgs(5);
    const std::optional<drawflag_t> flag = FlagArgument(4, "VM_drawfill");
    if (!flag) {
        VM_ReturnFloat(DRAW_BAD_FLAG);
        return;
    }
    const vec3_t position = VM_ArgVector(0), size = VM_ArgVector(1);
    NoticeDepth(position, size, "VM_drawfill", "size");
    Draw_Fill(XY(position), XY(size), ColorArguments(2, 3), *flag);
    VM_ReturnFloat(1);
}

void VM_drawline()
{
    VM_ExpectArgs(6);
    // Lines are drawn one pixel wide whatever width is asked for.
    Draw_Line(XY(VM_ArgVector(1)), XY(VM_ArgVector(2)), ColorArguments(3, 4),
              static_cast<drawflag_t>(VM_ArgInt(5) & 0xff));
}

void VM_drawsetcliparea()
{
    VM_ExpectArgs(4);
    const float screen_width = static_cast<float>(vid_conwidth.integer);
    const float screen_height = static_cast<float>(vid_conheight.integer);
    // The corner is clamped first, and the extent is then measured from the clamped corner, so
    // that the far edge stays where the program put it. On a screen 640 wide, x = -10 with width
    // 100 becomes x = 0 with width 90, and x = 700 with width 50 becomes x = 640 with width 0.
    const float x = std::clamp(VM_ArgFloat(0), 0.0f, screen_width);
    const float y = std::clamp(VM_ArgFloat(1), 0.0f, screen_height);
    const float width = std::clamp(VM_ArgFloat(0) + VM_ArgFloat(2) - x, 0.0f, screen_width - x);
    const float height = std::clamp(VM_ArgFloat(1) + VM_ArgFloat(3) - y, 0.0f, screen_height - y);
    Draw_SetClipArea({x, y}, {width, height});
}

void VM_drawresetcliparea()
{
    VM_ExpectArgs(0);
    Draw_ResetClipArea();
}

void VM_keynumtostring()
{
    VM_ExpectArgs(1);
    VM_ReturnString(Key_KeynumToString(VM_ArgInt(0)));
}

void VM_keystringtonum()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(Key_StringToKeynum(VM_ArgString(0)));
}

void VM_findkeysforcommand()
{
    VM_ExpectArgs(1);
    const zstring_t command = VM_ArgString(0);
    // The search compares whole commands, so an empty one would match keys whose binding is empty.
    VM_CheckEmptyString(command);
    fixed_string_t<64> text;
    // The text has five entries, each after a blank, with -1 for those not found: " '13' '-1' '-1'
    // '-1' '-1'" for one key.
    for (const int key : M_FindKeysForCommand(command))
        text.appendf(" '%i'", key);
    VM_ReturnString(text);
}

void VM_CL_setkeybind()
{
    VM_ExpectArgs(2, 3);
    // The result is 1 whatever the arguments, which are counted but not read.
    VM_ReturnFloat(1);
}

void VM_CL_getbindmap()
{
    VM_ExpectArgs(0);
    const bindmaps_t maps = Key_GetBindMap();
    // This is the layout that VM_CL_setbindmap takes, so a program can save the maps and later
    // restore them.
    VM_ReturnVector({static_cast<float>(maps.foreground), static_cast<float>(maps.fallback), 0});
}

void VM_CL_setbindmap()
{
    VM_ExpectArgs(1);
    const vec3_t maps = VM_ArgVector(0);
    // A z other than 0 gives 0 without touching the maps. The floats saturate because a program
    // may pass one too large for an int.
    VM_ReturnFloat(maps.z == 0 && Key_SetBindMap(SaturateToInt(maps.x), SaturateToInt(maps.y)));
}

void VM_CL_getkeybind()
{
    VM_ExpectArgs(1);
    // An unbound key gives no string, not an empty one.
    const zstring_t command = Key_GetBinding(VM_ArgInt(0));
    if (command.empty())
        return VM_Return(prvm_string_t{});
    VM_ReturnString(command);
}

void VM_CL_videoplaying()
{
    VM_ExpectArgs(0);
    VM_ReturnFloat(fullscreen_video_playing);
}
