/*
 * Runs web pages inside the engine, each drawn into a dynamic texture, by way of the function
 * table in `runtime`. CL_Gecko_UseRuntime has to supply that table first; the first
 * CL_Gecko_CreateBrowser then sets up the embedding all browsers share, takes a free slot of a
 * fixed array and makes the browser and its texture. CL_Gecko_Frame only marks textures whose page
 * has changed, and the texture's update callback copies the pixels. Input goes the other way, from
 * console commands or callers through the CL_Gecko_ functions to the runtime, while a page's query
 * reaches the script program that owns the browser. Textures come and go with the renderer, while
 * the browsers stay.
 */
#include "client/browser/browser.h"

#include "client/browser/runtime.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/numeric.h"
#include "core/system.h"
#include "fs/gamedir.h"
#include "fs/images/image.h"
#include "models/texture_flags.h"
#include "platform/keys.h"
#include "render/modules.h"
#include "render/textures/dynamic.h"
#include "render/textures/texture.h"
#include "vm/execute.h"
#include "vm/string_table.h"

#include <algorithm>
#include <bit>

// Its address is handed to the texture callback and to the browser as user data, so an instance
// must stay in its place in cl_gecko_instances. `active` alone says whether the slot is taken; a
// slot without a browser can still be active.
struct gecko_instance_t {
    bool active = false;
    fixed_string_t<160> name; // "_dynamic/gecko/" and the name it was given
    // Empty for a browser made from the console: its page's queries fail, and CL_Gecko_PurgeOwner
    // passes it by.
    std::optional<prvm_machine_t> owner;
    gecko_browser_t* browser = nullptr; // null when it could not be made
    int width = 0, height = 0;          // of the page
    int texwidth = 0, texheight = 0;    // powers of two
    // Null while the renderer is down or when the texture could not be made.
    render_texture_t* texture = nullptr;
};

namespace {

constexpr int MAX_GECKO_INSTANCES = 16;
constexpr int INITIAL_SIZE = 512;
constexpr std::string_view TEXTURE_PREFIX = "_dynamic/gecko/";
constexpr int BROWSER_TEXTURE_FLAGS = TEXFLAG_ALPHA | TEXFLAG_PERSISTENT | TEXFLAG_ALLOWUPDATES;
// The slot of the browser's user data that CL_Gecko_CreateBrowser fills and cl_gecko_getinstance
// reads.
constexpr uint32_t USER_DATA_INSTANCE = 0;
// Well above the keys that are passed on unchanged, which are at most 511, so the two ranges
// cannot meet.
constexpr uint32_t FIRST_SPECIAL_KEY = 0x110000;
constexpr int KEY_STATE_DOWN = 0, KEY_STATE_UP = 1, KEY_STATE_PRESS = 2;

// The runtime numbers these keys by their place in the list, from FIRST_SPECIAL_KEY on.
constexpr int special_keys[] = {
    K_BACKSPACE, K_TAB,    K_ENTER,   K_SHIFT,  K_CTRL,      K_ALT,       K_CAPSLOCK,   K_ESCAPE,    K_SPACE,
    K_PGUP,      K_PGDN,   K_END,     K_HOME,   K_LEFTARROW, K_UPARROW,   K_RIGHTARROW, K_DOWNARROW, K_INS,
    K_DEL,       K_F1,     K_F1 + 1,  K_F1 + 2, K_F1 + 3,    K_F1 + 4,    K_F1 + 5,     K_F1 + 6,    K_F1 + 7,
    K_F1 + 8,    K_F1 + 9, K_F1 + 10, K_F12,    K_NUMLOCK,   K_SCROLLOCK,
};
// A key added or dropped in the middle would shift the number of each one after it.
static_assert(std::size(special_keys) == 33);

// Most functions call through this without a test. They may, because a browser exists only after
// CL_Gecko_Embedding_Init has found the table.
const gecko_runtime_t* runtime = nullptr;
void* cl_gecko_library = nullptr;
gecko_embedding_t* cl_gecko_embedding = nullptr;
// Lives from cl_gecko_start to cl_gecko_shutdown, and the textures made from it must not outlast
// it.
texture_pool_t* cl_gecko_texturepool = nullptr;
std::array<gecko_instance_t, MAX_GECKO_INSTANCES> cl_gecko_instances;

// A listed key becomes 0x110000 plus its place, so K_ENTER, the third, gives 0x110002. Anything
// else keeps its number.
uint32_t TranslateKey(unsigned key)
{
    const auto special = std::ranges::find(special_keys, static_cast<int>(key));
    return special == std::end(special_keys) ? key : FIRST_SPECIAL_KEY + uint32_t(special - std::begin(special_keys));
}

// Whatever is neither down nor up, a double click included, counts as a press.
int KeyState(gecko_button_event_t event)
{
    return event == gecko_button_event_t::down ? KEY_STATE_DOWN
           : event == gecko_button_event_t::up ? KEY_STATE_UP
                                               : KEY_STATE_PRESS;
}

// Copies the page into its texture. `data` is the instance given to R_SetTextureUpdateCallback in
// MakeTexture. When the runtime has no pixels to lend, the texture keeps what it shows.
void cl_gecko_updatecallback(render_texture_t* texture, void* data)
{
    const gecko_instance_t& instance = *static_cast<gecko_instance_t*>(data);
    if (!instance.browser)
        return;
    const uint8_t* pixels = runtime->osgk_browser_lock_data(instance.browser, nullptr);
    if (!pixels)
        return;
    // Four bytes per pixel, as PIXELTYPE_BGRA has it: 512 by 512 makes 1048576. The cast comes
    // first so that the product is worked out in size_t and not in int.
    const size_t size = size_t(instance.width) * instance.height * 4;
    R_UpdateTexture(texture, {pixels, size}, 0, 0, instance.width, instance.height);
    // The pixels are on loan only until here, so the upload has to come before this.
    runtime->osgk_browser_unlock_data(instance.browser, pixels);
}

// Needs the name, texwidth and texheight to be set. The texture starts without pixels and is
// linked under its name so that it can be found by it. On failure `texture` stays null, which
// ReleaseTexture accepts.
void MakeTexture(gecko_instance_t& instance)
{
    instance.texture = R_LoadTexture2D(cl_gecko_texturepool, instance.name.view(), instance.texwidth,
                                       instance.texheight, {}, PIXELTYPE_BGRA, BROWSER_TEXTURE_FLAGS);
    if (!instance.texture)
        return;
    R_SetTextureUpdateCallback(instance.texture, cl_gecko_updatecallback, &instance);
    CL_LinkDynTexture(instance.name, instance.texture);
}

// Unlinks before freeing, so that the name never leads to a freed texture. Clearing the pointer
// lets this be called again without effect, as when a browser is destroyed after the renderer went
// down.
void ReleaseTexture(gecko_instance_t& instance)
{
    if (!instance.texture)
        return;
    CL_UnlinkDynTexture(instance.name);
    R_FreeTexture(instance.texture);
    instance.texture = nullptr;
}

// Tells the runtime which instance a script call belongs to; the pointer found here arrives as
// `data` in cl_gecko_query.
gecko_result_t cl_gecko_getinstance(gecko_browser_t* browser, void** instance)
{
    return runtime->osgk_browser_get_user_data(browser, USER_DATA_INSTANCE, instance) ? GECKO_OK : GECKO_FAILURE;
}

// The page's query, answered by the owner's function Gecko_Query(browser name, query text).
gecko_result_t cl_gecko_query(void* data, uint32_t argument_count, gecko_variant_t** arguments,
                              gecko_variant_t** result)
{
    const gecko_instance_t& instance = *static_cast<gecko_instance_t*>(data);
    // Refused without an owner, with any number of arguments other than one, or when the owner's
    // program is no longer loaded.
    if (!instance.owner || argument_count != 1 || !PRVM_ProgLoaded(*instance.owner))
        return GECKO_FAILURE;
    gecko_variant_t* text = runtime->osgk_variant_convert(arguments[0], GECKO_VARIANT_STRING);
    if (!text)
        return GECKO_FAILURE;
    // Makes the owner's program the current one for the lookup, the parameters and the run below;
    // hence it comes before all of them.
    const prvm_scope_t owner(*instance.owner);
    const prvm_func_t query = PRVM_ED_FindFunctionNumber("Gecko_Query");
    gecko_string_t* query_text = nullptr;
    if (!query || runtime->osgk_variant_get_string(text, &query_text) != GECKO_OK)
        return GECKO_FAILURE;
    // The answer may be a temp string of the run: it is copied before the run's temp strings go.
    const prvm_temp_scope_t temp_strings;
    PRVM_SetParm(0, instance.name.view());
    PRVM_SetParm(1, std::string_view(runtime->osgk_string_get(query_text)));
    PRVM_ExecuteProgram(query, "Gecko_Query() required", prvm_temp_strings_t::kept);
    // This is the copy that outlives the run: the runtime's own string, made while the program's
    // result is still there.
    gecko_string_t* answer = runtime->osgk_string_create(PRVM_GetString(PRVM_Result<prvm_string_t>()).c_str());
    *result = runtime->osgk_variant_create_string(cl_gecko_embedding, answer);
    // Given up only after the variant has been made from it.
    runtime->osgk_release(answer);
    return GECKO_OK;
}

// Gives the pages a script object whose "query" function ends in cl_gecko_query. The type is
// released here once it is registered.
void RegisterScriptObject()
{
    gecko_script_type_t* type = runtime->osgk_sot_create(cl_gecko_embedding, cl_gecko_getinstance, nullptr, nullptr);
    runtime->osgk_sot_add_function(type, "query", 0, cl_gecko_query);
    runtime->osgk_sot_register(type, cl_gecko_embedding, "Grimhollow", 0);
    runtime->osgk_release(type);
}

// Called for each new browser but does its work only once. After a failure cl_gecko_embedding is
// still null, so the next browser tries again.
bool CL_Gecko_Embedding_Init()
{
    if (!runtime)
        return false;
    if (cl_gecko_embedding)
        return true;
    Con_DevPrint("CL_Gecko_Embedding_Init: setting up gecko embedding\n");
    gecko_options_t* options = runtime->osgk_embedding_options_create();
    runtime->osgk_embedding_options_add_search_path(options, "./xulrunner-amigaos4-ppc/");
    runtime->osgk_embedding_options_add_search_path(options, "./xulrunner/");
    const std::string profile = (fs_realdir + "/xulrunner_profile/").substr(0, 1023);
    runtime->osgk_embedding_options_set_profile_dir(options, profile.c_str(), 0);
    gecko_result_t code = GECKO_OK;
    cl_gecko_embedding = runtime->osgk_embedding_create2(1, options, &code);
    // The options are needed only for the creation, and are released whether or not it succeeded.
    runtime->osgk_release(options);
    if (!cl_gecko_embedding) {
        Con_Printf("CL_Gecko_Embedding_Init: Couldn't retrieve gecko embedding object (%.8x)!\n", code);
        return false;
    }
    Con_DevPrint("CL_Gecko_Embedding_Init: Embedding set up correctly\n");
    // Done before the first browser is made, as CL_Gecko_CreateBrowser waits for this function to
    // succeed.
    RegisterScriptObject();
    return true;
}

// Does not reserve the slot: it stays free until the caller sets `active`.
gecko_instance_t* FindUnusedInstance()
{
    const auto free = std::ranges::find(cl_gecko_instances, false, &gecko_instance_t::active);
    if (free != cl_gecko_instances.end())
        return &*free;
    Con_DevPrint("cl_gecko_findunusedinstance: out of geckos\n");
    return nullptr;
}

// Runs when the renderer starts. Browsers that lived through a renderer restart get new textures
// here, with the names and sizes kept in their instances.
void cl_gecko_start()
{
    cl_gecko_texturepool = R_AllocTexturePool();
    for (gecko_instance_t& instance : cl_gecko_instances) {
        if (instance.active)
            MakeTexture(instance);
    }
}

// The textures go before the pool they came from. The instances stay active, and that is how
// cl_gecko_start knows which textures to make again.
void cl_gecko_shutdown()
{
    for (gecko_instance_t& instance : cl_gecko_instances) {
        if (instance.active)
            ReleaseTexture(instance);
    }
    R_FreeTexturePool(cl_gecko_texturepool);
}

// Nothing here depends on the map, so browsers carry on through a level change.
void cl_gecko_newmap() {}

// Cut to 127 characters, 15 of them the prefix, which leaves 112 for the given name. Creating and
// finding both go through here, so a longer name is cut alike in both and still matches.
std::string TextureNameArgument()
{
    return (std::string(TEXTURE_PREFIX) + std::string(Cmd_Argv(1))).substr(0, 127);
}

// With the usage text when the command has the wrong number of words.
gecko_instance_t* BrowserOfCommand(int min_argc, int max_argc, const char* usage)
{
    // The count includes the command itself, so 2 means one argument.
    if (Cmd_Argc() < min_argc || Cmd_Argc() > max_argc) {
        Con_Print(usage);
        return nullptr;
    }
    return CL_Gecko_FindBrowser(TextureNameArgument());
}

void cl_gecko_create_f()
{
    if (Cmd_Argc() != 2) {
        Con_Print("usage: gecko_create <name>\npcreates a browser (full texture path _dynamic/gecko/<name>)\n");
        return;
    }
    CL_Gecko_CreateBrowser(TextureNameArgument(), std::nullopt);
}

void cl_gecko_destroy_f()
{
    // A null from BrowserOfCommand, after wrong usage or an unknown name, is accepted by
    // CL_Gecko_DestroyBrowser.
    CL_Gecko_DestroyBrowser(BrowserOfCommand(2, 2, "usage: gecko_destroy <name>\ndestroys a browser\n"));
}

void cl_gecko_navigate_f()
{
    if (gecko_instance_t* instance =
            BrowserOfCommand(3, 3, "usage: gecko_navigate <name> <URI>\nnavigates to a certain URI\n"))
        CL_Gecko_NavigateToURI(instance, Cmd_Argv(2));
}

// Types the text one byte at a time. A backslash followed by n is sent as a carriage return, and
// before any other character it is dropped and that character is sent, so two backslashes give
// one. A lone backslash at the end is sent as it is.
void InjectText(const gecko_instance_t& instance, std::string_view text)
{
    for (size_t i = 0; i < text.size(); i++) {
        // Unsigned, so that bytes above 127 become 128..255 and not huge numbers after a negative
        // char.
        unsigned char c = text[i];
        if (c == '\\' && i + 1 < text.size())
            c = text[++i] == 'n' ? '\r' : text[i];
        if (instance.browser)
            runtime->osgk_browser_event_key(instance.browser, TranslateKey(c), KEY_STATE_PRESS);
    }
}

void cl_gecko_injecttext_f()
{
    // Only a minimum is asked for, and just the second argument is typed: text with spaces has to
    // be quoted.
    if (Cmd_Argc() < 3) {
        Con_Print("usage: gecko_injecttext <name> <text>\ninjects a certain text into the browser\n");
        return;
    }
    const std::string name = TextureNameArgument();
    gecko_instance_t* instance = CL_Gecko_FindBrowser(name);
    if (!instance) {
        Con_Printf("cl_gecko_injecttext_f: gecko instance '%s' couldn't be found!\n", name.c_str());
        return;
    }
    InjectText(*instance, Cmd_Argv(2));
}

// The position is a fraction of the page and not a pixel: 0.5 0.5 is its middle. A word that is no
// number reads as 0.
void cl_gecko_movecursor_f()
{
    if (gecko_instance_t* instance =
            BrowserOfCommand(4, 4, "usage: gecko_movecursor <name> <x> <y>\nmove the cursor to a certain position\n"))
        CL_Gecko_Event_CursorMove(instance, static_cast<float>(std::atof(Cmd_Argv(2).c_str())),
                                  static_cast<float>(std::atof(Cmd_Argv(3).c_str())));
}

// The next power of two: 640 gives 1024, 512 stays 512, and anything below 1 gives 1.
int TextureSize(int size)
{
    return static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::max(size, 1))));
}

// Accepts null. An active instance can lack a browser when its creation failed, so both are
// tested.
bool HasBrowser(const gecko_instance_t* instance)
{
    return instance && instance->active && instance->browser;
}

} // namespace

// Only the pointer is kept, so the table must live as long as browsers are used. Until this is
// called no browser can be made.
void CL_Gecko_UseRuntime(const gecko_runtime_t* table)
{
    runtime = table;
}

void CL_Gecko_Init()
{
    // No runtime is offered on this platform, so the list of its names is empty.
    if (!cl_gecko_library && !COM_CheckParm("-nogecko"))
        cl_gecko_library = Sys_LoadLibrary({});
    Cmd_AddCommand("gecko_create", cl_gecko_create_f, "Create a gecko browser instance");
    Cmd_AddCommand("gecko_destroy", cl_gecko_destroy_f, "Destroy a gecko browser instance");
    Cmd_AddCommand("gecko_navigate", cl_gecko_navigate_f, "Navigate a gecko browser to a URI");
    Cmd_AddCommand("gecko_injecttext", cl_gecko_injecttext_f, "Injects text into a browser");
    Cmd_AddCommand("gecko_movecursor", cl_gecko_movecursor_f, "Move the cursor to a certain position");
    // Ties the textures to the renderer's start and shutdown, which may happen many times while
    // the browsers live on.
    R_RegisterModule("CL_Gecko", cl_gecko_start, cl_gecko_shutdown, cl_gecko_newmap);
}

void CL_Gecko_Shutdown()
{
    for (gecko_instance_t& instance : cl_gecko_instances) {
        if (instance.active)
            ReleaseTexture(instance);
    }
    // The embedding is released while the library is still loaded. Both pointers are cleared, so a
    // second shutdown skips them.
    if (cl_gecko_embedding)
        runtime->osgk_release(cl_gecko_embedding);
    cl_gecko_embedding = nullptr;
    if (cl_gecko_library)
        Sys_UnloadLibrary(cl_gecko_library);
    cl_gecko_library = nullptr;
}

// Copies no pixels itself: marking the texture leaves that to cl_gecko_updatecallback.
void CL_Gecko_Frame()
{
    for (gecko_instance_t& instance : cl_gecko_instances) {
        if (HasBrowser(&instance) && runtime->osgk_browser_query_dirty(instance.browser) == 1)
            R_MarkTextureDirty(instance.texture);
    }
}

// Returns null for a bad name, without an embedding or when all 16 slots are taken. If only the
// browser itself fails, the caller still gets an active instance with a texture; navigation, input
// and resizing then do nothing, and it has to be destroyed like any other.
gecko_instance_t* CL_Gecko_CreateBrowser(zstring_t name, std::optional<prvm_machine_t> owner)
{
    // A program names it: under another folder it would take over the picture of whatever is named so, and a name cut
    // to fit would never be found again to be destroyed.
    if (!name.starts_with(TEXTURE_PREFIX) || name.size() > decltype(gecko_instance_t::name)::capacity()) {
        Con_DevPrintf("CL_Gecko_CreateBrowser: Bad gecko texture name '%s'!\n", name.c_str());
        return nullptr;
    }
    if (!CL_Gecko_Embedding_Init())
        return nullptr;
    gecko_instance_t* instance = FindUnusedInstance();
    if (!instance)
        return nullptr;
    *instance = {true, fixed_string_t<160>(name), owner};
    instance->browser = runtime->osgk_browser_create(cl_gecko_embedding, INITIAL_SIZE, INITIAL_SIZE);
    if (instance->browser)
        runtime->osgk_browser_set_user_data(instance->browser, USER_DATA_INSTANCE, instance, nullptr);
    else
        Con_Print("CL_Gecko_CreateBrowser: Browser object creation failed!\n");
    // Set before MakeTexture, which takes the texture's size from here.
    instance->width = instance->height = instance->texwidth = instance->texheight = INITIAL_SIZE;
    MakeTexture(*instance);
    return instance;
}

gecko_instance_t* CL_Gecko_FindBrowser(zstring_t name)
{
    if (!name.starts_with(TEXTURE_PREFIX)) {
        Con_DevPrintf("CL_Gecko_FindBrowser: Bad gecko texture name '%s'!\n", name.c_str());
        return nullptr;
    }
    for (gecko_instance_t& instance : cl_gecko_instances) {
        // A destroyed instance keeps its old name in the slot, so the name alone does not prove
        // that it is in use.
        if (instance.active && instance.name == name)
            return &instance;
    }
    Con_DevPrintf("CL_Gecko_FindBrowser: No browser named '%s'!\n", name.c_str());
    return nullptr;
}

// Destroys the browsers one script program made. Those from the console have no owner, and so
// equal none.
void CL_Gecko_PurgeOwner(prvm_machine_t owner)
{
    for (gecko_instance_t& instance : cl_gecko_instances) {
        if (instance.active && instance.owner == owner)
            CL_Gecko_DestroyBrowser(&instance);
    }
}

// Null and already destroyed instances are ignored. The slot may be given to the next browser, so
// a pointer kept after this can come to mean another one.
void CL_Gecko_DestroyBrowser(gecko_instance_t* instance)
{
    if (!instance || !instance->active)
        return;
    instance->active = false;
    // The texture goes first because its update callback reads the browser.
    ReleaseTexture(*instance);
    if (instance->browser)
        runtime->osgk_release(instance->browser);
    instance->browser = nullptr;
}

void CL_Gecko_NavigateToURI(gecko_instance_t* instance, zstring_t uri)
{
    if (HasBrowser(instance))
        runtime->osgk_browser_navigate(instance->browser, uri.c_str());
}

void CL_Gecko_Resize(gecko_instance_t* instance, int width, int height)
{
    // The size comes from a script program: one that no texture could have would make none, and the page's pixels
    // would be read as if they were that large.
    if (!HasBrowser(instance) || !Image_IsValidSize(width, height))
        return;
    const int texwidth = TextureSize(width), texheight = TextureSize(height);
    // The same powers of two let the texture stay: going from 600x400 to 700x500 needs 1024x512
    // both times. It is cleared so that nothing of the old page is left outside the new one.
    if (texwidth == instance->texwidth && texheight == instance->texheight) {
        R_ClearTexture(instance->texture);
    } else {
        // The old texture has to be unlinked first, as the new one is linked under the same name.
        ReleaseTexture(*instance);
        instance->texwidth = texwidth;
        instance->texheight = texheight;
        MakeTexture(*instance);
    }
    runtime->osgk_browser_resize(instance->browser, width, height);
    // Stored after the browser has been resized: the update callback takes the number of bytes to
    // read from these, so they must match the browser's pixels.
    instance->width = width;
    instance->height = height;
}

// The part of the texture that the page covers, for texture coordinates: a 600x400 page in a
// 1024x512 texture gives about 0.586 and 0.781. Without a browser it is 0, 0, which also keeps a
// slot never used, with its zero sizes, from being divided by.
vec2_t CL_Gecko_GetTextureExtent(const gecko_instance_t* instance)
{
    if (!instance || !instance->browser)
        return {0, 0};
    return {float(instance->width) / instance->texwidth, float(instance->height) / instance->texheight};
}

// Fractions of the page, so 0.25 on a width of 512 is pixel 128. Values outside 0..1 are passed on
// as positions off the page, held only to the range of int.
void CL_Gecko_Event_CursorMove(gecko_instance_t* instance, float x, float y)
{
    if (HasBrowser(instance))
        runtime->osgk_browser_event_mouse_move(instance->browser, SaturateToInt(instance->width * x),
                                               SaturateToInt(instance->height * y));
}

// Returns whether the event was taken. Mouse buttons and the wheel always are, while for other
// keys the runtime decides.
bool CL_Gecko_Event_Key(gecko_instance_t* instance, unsigned key, gecko_button_event_t event)
{
    if (!HasBrowser(instance))
        return false;
    gecko_browser_t* browser = instance->browser;
    // The three buttons from K_MOUSE1 on become 0, 1 and 2.
    if (key >= K_MOUSE1 && key <= K_MOUSE1 + 2) {
        const int button = static_cast<int>(key - K_MOUSE1);
        // Sent as a down and an up in a row, since KeyState would make a single press of it.
        if (event == gecko_button_event_t::double_click) {
            runtime->osgk_browser_event_mouse_button(browser, button, KEY_STATE_DOWN);
            runtime->osgk_browser_event_mouse_button(browser, button, KEY_STATE_UP);
        } else {
            runtime->osgk_browser_event_mouse_button(browser, button, KeyState(event));
        }
        return true;
    }
    if (key == K_MWHEELUP || key == K_MWHEELDOWN) {
        // The wheel turns on the down event alone. Its other events are still reported as taken,
        // so one notch does not scroll twice.
        if (event == gecko_button_event_t::down)
            runtime->osgk_browser_event_mouse_wheel(browser, 0, key == K_MWHEELUP ? 1 : 0);
        return true;
    }
    // Comes after the mouse and the wheel, whose key numbers are not held to this limit.
    if (key > 511)
        return false;
    return runtime->osgk_browser_event_key(browser, TranslateKey(key), KeyState(event)) != 0;
}
