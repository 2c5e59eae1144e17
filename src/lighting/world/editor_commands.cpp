// The editor's commands. Every change defines the light anew, as a whole.
#include "core/cmd.h"
#include "core/console.h"
#include "lighting/world/editor.h"
#include "lighting/world/light_files.h"
#include "lighting/world/world_lights.h"
#include "render/refresh.h"

#include <algorithm>

namespace {

// Printed word for word, line breaks included, by r_editlights_help. It is written by hand and
// nothing ties it to the properties table, which alone decides what r_editlights_edit accepts, so
// a keyword added there has to be described here as well.
constexpr std::string_view help_text = R"(Documentation on r_editlights system:
Settings:
r_editlights : enable/disable editing mode
r_editlights_cursordistance : maximum distance of cursor from eye
r_editlights_cursorpushback : push back cursor this far from surface
r_editlights_cursorpushoff : push cursor off surface this far
r_editlights_cursorgrid : snap cursor to grid of this size
r_editlights_zorvalightsizescale : imported zorva light entity size scaling
Commands:
r_editlights_help : this help
r_editlights_clear : remove all lights
r_editlights_reload : reload .rtlights, .lights file, or entities
r_editlights_save : save to .rtlights file
r_editlights_spawn : create a light with default settings
r_editlights_edit command : edit selected light - more documentation below
r_editlights_remove : remove selected light
r_editlights_toggleshadow : toggles on/off selected light's shadow property
r_editlights_importlightentitiesfrommap : reload light entities
r_editlights_importlightsfile : reload .light file (produced by tarnel)
Edit commands:
origin x y z : set light location
originx x: set x component of light location
originy y: set y component of light location
originz z: set z component of light location
move x y z : adjust light location
movex x: adjust x component of light location
movey y: adjust y component of light location
movez z: adjust z component of light location
angles x y z : set light angles
anglesx x: set x component of light angles
anglesy y: set y component of light angles
anglesz z: set z component of light angles
color r g b : set color of light (can be brighter than 1 1 1)
radius radius : set radius (size) of light
colorscale grey : multiply color of light (1 does nothing)
colorscale r g b : multiply color of light (1 1 1 does nothing)
radiusscale scale : multiply radius (size) of light (1 does nothing)
sizescale scale : multiply radius (size) of light (1 does nothing)
style style : set lightstyle of light (flickering patterns, switches, etc)
cubemap basename : set filter cubemap of light (not yet supported)
shadows 1/0 : turn on/off shadows
corona n : set corona intensity
coronasize n : set corona size (0-1)
ambient n : set ambient intensity (0-1)
diffuse n : set diffuse intensity (0-1)
specular n : set specular intensity (0-1)
normalmode 1/0 : turn on/off rendering of this light in rtworld 0 mode
realtimemode 1/0 : turn on/off rendering of this light in rtworld 1 mode
<nothing> : print light properties to console
)";

// What r_editlights_pasteinfo applies. Until something has been copied it holds a black light with
// no radius, no shadow and neither mode flag, and a paste gives the selected light just that.
// Members not named here keep the defaults of world_light_t.
world_light_t r_editlights_clipboard = [] {
    world_light_t nothing;
    nothing.color = {};
    nothing.radius = nothing.coronasizescale = nothing.diffusescale = nothing.specularscale = 0;
    nothing.shadow = false;
    nothing.flags = 0;
    return nothing;
}();

// The values that follow the property's name.
float Number(int index = 0)
{
    // Argument 0 is the command and argument 1 the property, so in "r_editlights_edit radius 300"
    // the 300 is argument 2, which is Number(0).
    return COM_ToFloat(Cmd_Argv(2 + index));
}

// Reads arguments 2 to 4 without counting them. EditByArguments has compared the count with the
// property's form before any code that calls this runs.
vec3_t Vector()
{
    return {Number(0), Number(1), Number(2)};
}

// A leading y, Y or t is enough, so "yes" and "true" both hold. Anything else is read as an
// integer and holds when that is not zero: "1" turns a property on and "0" turns it off.
bool Truth()
{
    const char first = CharAt(Cmd_Argv(2), 0);
    return first == 'y' || first == 'Y' || first == 't' || COM_ToInt(Cmd_Argv(2)) != 0;
}

// Sets or clears the bits of `flag` alone; the light's other flags pass through unchanged, so
// normalmode and realtimemode can be edited independently.
void SetFlag(world_light_t& light, int flag)
{
    light.flags = Truth() ? light.flags | flag : light.flags & ~flag;
}

// A light file could not hold a name with blanks or quotes.
const char* CubemapRefusal()
{
    return Cmd_Argv(2).find_first_of(" \t\n\v\f\r\"") != std::string_view::npos
               ? "A cubemap name cannot contain blanks or quotes.\n"
               : nullptr;
}

// How many values a property takes. Two counts are accepted, and a property with a single form
// repeats the same count in both. The usage text is what the console shows after the keyword when
// the count fits neither.
struct value_form_t {
    int count, other_count;
    const char* usage;
};

constexpr value_form_t ONE{1, 1, "value"};
// The value may be left out: "r_editlights_edit cubemap" has a count of 0 and is accepted just as
// one with a name is.
constexpr value_form_t OPTIONAL{1, 0, "value"};
constexpr value_form_t XYZ{3, 3, "x y z"};
constexpr value_form_t RGB{3, 3, "red green blue"};
// With one value the grey is spread over all three channels: "colorscale 0.5" halves red, green
// and blue alike, while "colorscale 1 0.5 0.5" leaves red as it was.
constexpr value_form_t RGB_OR_GREY{3, 1, "red green blue  (OR grey instead of red green blue)"};

// One row of the editing table. Both functions take their values straight from the arguments of
// the command being run, so they make sense only while that command is being handled, and `apply`
// only once the count has been checked.
struct property_t {
    const char* keyword;
    value_form_t values;
    void (*apply)(world_light_t& light);
    // Why the values cannot be taken, if they cannot; a refused edit leaves the light as it was.
    const char* (*refusal)() = nullptr;
};

// Searched from the top by exact keyword. The scaling and moving rows work on the value the light
// has now, so repeating such a command adds up: radiusscale 2 given twice makes a radius of 100
// into 400. A new property needs only a row here, with a refusal if some of its values cannot be
// stored.
constexpr property_t properties[] = {
    {"origin", XYZ, [](auto& light) { light.origin = Vector(); }},
    {"originx", ONE, [](auto& light) { light.origin.x = Number(); }},
    {"originy", ONE, [](auto& light) { light.origin.y = Number(); }},
    {"originz", ONE, [](auto& light) { light.origin.z = Number(); }},
    {"move", XYZ, [](auto& light) { light.origin += Vector(); }},
    {"movex", ONE, [](auto& light) { light.origin.x += Number(); }},
    {"movey", ONE, [](auto& light) { light.origin.y += Number(); }},
    {"movez", ONE, [](auto& light) { light.origin.z += Number(); }},
    {"angles", XYZ, [](auto& light) { light.angles = Vector(); }},
    {"anglesx", ONE, [](auto& light) { light.angles.x = Number(); }},
    {"anglesy", ONE, [](auto& light) { light.angles.y = Number(); }},
    {"anglesz", ONE, [](auto& light) { light.angles.z = Number(); }},
    {"color", RGB, [](auto& light) { light.color = Vector(); }},
    {"radius", ONE, [](auto& light) { light.radius = Number(); }},
    {"colorscale", RGB_OR_GREY, [](auto& light) { light.color *= Cmd_Argc() == 3 ? vec3_t::all(Number()) : Vector(); }},
    {"radiusscale", ONE, [](auto& light) { light.radius *= Number(); }},
    {"sizescale", ONE, [](auto& light) { light.radius *= Number(); }},
    {"style", ONE, [](auto& light) { light.style = COM_ToInt(Cmd_Argv(2)); }},
    {"cubemap", OPTIONAL, [](auto& light) { light.cubemapname = Cmd_Argv(2); }, CubemapRefusal},
    {"shadows", ONE, [](auto& light) { light.shadow = Truth(); }},
    {"corona", ONE, [](auto& light) { light.corona = Number(); }},
    {"coronasize", ONE, [](auto& light) { light.coronasizescale = Number(); }},
    {"ambient", ONE, [](auto& light) { light.ambientscale = Number(); }},
    {"diffuse", ONE, [](auto& light) { light.diffusescale = Number(); }},
    {"specular", ONE, [](auto& light) { light.specularscale = Number(); }},
    {"normalmode", ONE, [](auto& light) { SetFlag(light, LIGHTFLAG_NORMALMODE); }},
    {"realtimemode", ONE, [](auto& light) { SetFlag(light, LIGHTFLAG_REALTIMEMODE); }},
};

// Serves both as the answer to a bare r_editlights_edit and as the response to a keyword that the
// table does not hold, which is why it starts with the usage line.
void PrintProperties(const dlight_t& light)
{
    Con_Print("usage: r_editlights_edit [property] [value]\n");
    Con_Print("Selected light's properties:\n");
    Con_Printf("Origin       : %f %f %f\n", light.origin.x, light.origin.y, light.origin.z);
    Con_Printf("Angles       : %f %f %f\n", light.angles.x, light.angles.y, light.angles.z);
    Con_Printf("Color        : %f %f %f\n", light.color.x, light.color.y, light.color.z);
    Con_Printf("Radius       : %f\n", light.radius);
    Con_Printf("Corona       : %f\n", light.corona);
    Con_Printf("Style        : %i\n", light.style);
    Con_Printf("Shadows      : %s\n", YesOrNo(light.shadow));
    Con_Printf("Cubemap      : %s\n", light.cubemapname.c_str());
    Con_Printf("CoronaSize   : %f\n", light.coronasizescale);
    Con_Printf("Ambient      : %f\n", light.ambientscale);
    Con_Printf("Diffuse      : %f\n", light.diffusescale);
    Con_Printf("Specular     : %f\n", light.specularscale);
    Con_Printf("NormalMode   : %s\n", YesOrNo(light.flags & LIGHTFLAG_NORMALMODE));
    Con_Printf("RealTimeMode : %s\n", YesOrNo(light.flags & LIGHTFLAG_REALTIMEMODE));
}

// The edit is made on a copy taken from the light, and the finished copy is then handed over
// together with the light it redefines. `change` is a plain function pointer, so a lambda passed
// here cannot capture anything; whatever it needs must come from the definition or from the
// command's arguments.
void Change(dlight_t& light, void (*change)(world_light_t&))
{
    world_light_t definition(light);
    change(definition);
    R_Shadow_NewWorldLight(light, definition);
}

// Shared by the commands for one light and for all of them. It goes from lookup to count to
// refusal, and only when all three pass is the light touched; each earlier branch just prints.
void EditByArguments(dlight_t& light)
{
    // Yields the end of the table when no keyword matches, so `property` must not be dereferenced
    // before the first branch below has ruled that out.
    const auto* property = std::find_if(std::begin(properties), std::end(properties),
                                        [](const property_t& candidate) { return Cmd_Argv(1) == candidate.keyword; });
    // Leaves out the command and the keyword: "r_editlights_edit move 0 0 16" has five arguments
    // and so three values. With no keyword at all it is -1, but then the lookup has failed and the
    // count is not used.
    const int value_count = Cmd_Argc() - 2;
    if (property == std::end(properties)) {
        PrintProperties(light);
    } else if (value_count != property->values.count && value_count != property->values.other_count) {
        // For "origin 1 2" the count is 2 where 3 is needed, and this prints the keyword followed
        // by "x y z".
        Con_Printf("usage: r_editlights_edit %s %s\n", property->keyword, property->values.usage);
    } else if (const char* refusal = property->refusal ? property->refusal() : nullptr) {
        Con_Print(refusal);
    } else {
        // Done on the light itself before Change copies it, so the new definition starts with no
        // flags but these two. The order matters: masking afterwards would let other bits into the
        // definition.
        light.flags &= LIGHTFLAG_NORMALMODE | LIGHTFLAG_REALTIMEMODE;
        Change(light, property->apply);
    }
}

// These two say why `action` cannot be done, if it cannot.
bool IsEditing(const char* action = "spawn light")
{
    if (!r_editlights)
        Con_Printf("Cannot %s when not in editing mode.  Set r_editlights to 1.\n", action);
    return r_editlights.integer;
}

// Gives null once the reason has been printed, so callers simply do nothing in that case. Editing
// mode is tested first; outside it the missing selection is not mentioned.
dlight_t* LightToEdit(const char* action = "spawn light")
{
    if (!IsEditing(action))
        return nullptr;
    if (!r_shadow_selectedlight)
        Con_Print("No selected light.\n");
    return r_shadow_selectedlight;
}

void R_Shadow_EditLights_Help_f()
{
    Con_Print(help_text);
}

void R_Shadow_EditLights_Clear_f()
{
    R_Shadow_ClearWorldLights();
}

// Without a world there is no level whose lights could be loaded, and the command does nothing,
// silently.
void R_Shadow_EditLights_Reload_f()
{
    if (r_refresh.client.world_model)
        R_Shadow_ReloadWorldLights();
}

void R_Shadow_EditLights_Save_f()
{
    // The server could have the lights cleared or moved, and the level saved so for every later start.
    if (Cmd_RefusedForServer())
        return;
    if (r_refresh.client.world_model)
        R_Shadow_SaveRTLightsFile();
}

void R_Shadow_EditLights_Spawn_f()
{
    if (!IsEditing())
        return;
    // The command's own name counts as an argument, so 1 means that nothing follows it.
    if (Cmd_Argc() != 1) {
        Con_Print("r_editlights_spawn does not take parameters\n");
        return;
    }
    // Everything but the origin stays at the defaults of world_light_t, which differ from the
    // empty clipboard above.
    world_light_t light;
    light.origin = r_editlights_cursor;
    // A new light takes the same path as an edited one: a slot is allocated first, then defined.
    // Nothing here selects it.
    R_Shadow_NewWorldLight(R_Shadow_AllocWorldLight(), light);
}

void R_Shadow_EditLights_Edit_f()
{
    if (dlight_t* light = LightToEdit())
        EditByArguments(*light);
}

// Runs the same arguments against each light in turn, so relative edits such as radiusscale act on
// each light's own value. Usage text or a refusal is printed once per light, and with no lights
// nothing is printed.
void R_Shadow_EditLights_EditAll_f()
{
    if (!r_editlights) {
        Con_Print("Cannot edit lights when not in editing mode. Set r_editlights to 1.\n");
        return;
    }
    // The loop walks the live list, so an edit must change lights in place and neither add nor
    // remove any.
    for (dlight_t& light : r_shadow_worldlights) {
        R_Shadow_SelectLight(&light);
        EditByArguments(light);
    }
}

// Takes the selected light out of the world. The reference must not be used after the call, as the
// light it names is gone.
void R_Shadow_EditLights_Remove_f()
{
    if (dlight_t* light = LightToEdit("remove light"))
        R_Shadow_RemoveWorldLight(*light);
}

void R_Shadow_EditLights_ToggleShadow_f()
{
    if (dlight_t* light = LightToEdit())
        Change(*light, [](world_light_t& changed) { changed.shadow = !changed.shadow; });
}

// Any corona that is not 0 becomes 0, and 0 becomes 1. The former strength is not remembered: a
// corona of 0.5 toggled twice comes back as 1.
void R_Shadow_EditLights_ToggleCorona_f()
{
    if (dlight_t* light = LightToEdit())
        Change(*light, [](world_light_t& changed) { changed.corona = changed.corona == 0 ? 1 : 0; });
}

// The old lights are cleared first, so that the imported ones replace them instead of being added
// on top.
void R_Shadow_EditLights_ImportLightEntitiesFromMap_f()
{
    R_Shadow_ClearWorldLights();
    R_Shadow_ImportLightEntities();
}

// Clears before importing for the same reason as the import of entities.
void R_Shadow_EditLights_ImportLightsFile_f()
{
    R_Shadow_ClearWorldLights();
    R_Shadow_ImportLightsFile();
}

// The whole definition is stored, origin included; it is the paste that keeps the origin from
// being carried over.
void R_Shadow_EditLights_CopyInfo_f()
{
    if (const dlight_t* light = LightToEdit("copy light info"))
        r_editlights_clipboard = world_light_t(*light);
}

void R_Shadow_EditLights_PasteInfo_f()
{
    if (dlight_t* light = LightToEdit("paste light info")) {
        // The clipboard takes on the target's place, so the light stays where it is while all else
        // is replaced. Since each paste does this anew, one copy can be pasted onto many lights.
        r_editlights_clipboard.origin = light->origin;
        R_Shadow_NewWorldLight(*light, r_editlights_clipboard);
    }
}

} // namespace

// The handlers are private to this file, so the console reaches them only through the names
// registered here. The last cvar in the list is not among those that editor.h declares.
void R_Shadow_EditLights_Init()
{
    Cvar_RegisterVariables({&r_editlights, &r_editlights_cursordistance, &r_editlights_cursorpushback,
                            &r_editlights_cursorpushoff, &r_editlights_cursorgrid, &r_editlights_zorvalightsizescale});
    Cmd_AddCommand("r_editlights_help", R_Shadow_EditLights_Help_f,
                   "prints documentation on console commands and variables in rtlight editing system");
    Cmd_AddCommand("r_editlights_clear", R_Shadow_EditLights_Clear_f,
                   "removes all world lights (let there be darkness!)");
    Cmd_AddCommand("r_editlights_reload", R_Shadow_EditLights_Reload_f,
                   "reloads rtlights file (or imports from .lights file or .ent file or the map itself)");
    Cmd_AddCommand("r_editlights_save", R_Shadow_EditLights_Save_f, "save .rtlights file for current level");
    Cmd_AddCommand("r_editlights_spawn", R_Shadow_EditLights_Spawn_f,
                   "creates a light with default properties (let there be light!)");
    Cmd_AddCommand("r_editlights_edit", R_Shadow_EditLights_Edit_f, "changes a property on the selected light");
    Cmd_AddCommand(
        "r_editlights_editall", R_Shadow_EditLights_EditAll_f,
        "changes a property on ALL lights at once (tip: use radiusscale and colorscale to alter these properties)");
    Cmd_AddCommand("r_editlights_remove", R_Shadow_EditLights_Remove_f, "remove selected light");
    Cmd_AddCommand("r_editlights_toggleshadow", R_Shadow_EditLights_ToggleShadow_f,
                   "toggle on/off the shadow option on the selected light");
    Cmd_AddCommand("r_editlights_togglecorona", R_Shadow_EditLights_ToggleCorona_f,
                   "toggle on/off the corona option on the selected light");
    Cmd_AddCommand("r_editlights_importlightentitiesfrommap", R_Shadow_EditLights_ImportLightEntitiesFromMap_f,
                   "load lights from .ent file or map entities (ignoring .rtlights or .lights file)");
    Cmd_AddCommand("r_editlights_importlightsfile", R_Shadow_EditLights_ImportLightsFile_f,
                   "load lights from .lights file (ignoring .rtlights or .ent files and map entities)");
    Cmd_AddCommand("r_editlights_copyinfo", R_Shadow_EditLights_CopyInfo_f,
                   "store a copy of all properties (except origin) of the selected light");
    Cmd_AddCommand(
        "r_editlights_pasteinfo", R_Shadow_EditLights_PasteInfo_f,
        "apply the stored properties onto the selected light (making it exactly identical except for origin)");
}
