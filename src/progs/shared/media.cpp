/*
 * Lets programs open and steer cinematics and embedded browsers. Both are addressed by name, which
 * each call looks up afresh; an unknown name does nothing, or gives 0 where there is a result.
 * Browsers are also entered in a table for each machine, which limits how many its program can
 * hold. VM_CloseMedia ends what a machine's program leaves behind and empties its table.
 */
#include "progs/shared/media.h"

#include "client/browser/browser.h"
#include "client/cinematic/player.h"
#include "vm/builtins/builtin.h"

#include <algorithm>

namespace {

// The limit is for each machine, not for all of them together.
constexpr int MAX_GECKO_INSTANCES = 32;

// The browsers that each machine's program has made. Those of a program that has gone are gone with it.
struct gecko_slots_t {
    int instance_number = 0; // of the machine's program
    std::array<gecko_instance_t*, MAX_GECKO_INSTANCES> slots{};
};
std::array<gecko_slots_t, PRVM_NUM_MACHINES> gecko_slots;

// Gives the table of the running machine. If the machine now runs another program instance than
// the one that filled it, the table is first emptied; this drops the pointers and destroys no
// browser.
std::array<gecko_instance_t*, MAX_GECKO_INSTANCES>& OwnSlots()
{
    gecko_slots_t& own = gecko_slots[PRVM_CurrentProgNumber()];
    if (own.instance_number != prog->instance_number)
        own = {prog->instance_number};
    return own.slots;
}

clvideo_t* VideoArgument(int index)
{
    return CL_GetVideoByName(VM_ArgName(index));
}

gecko_instance_t* BrowserArgument(int index)
{
    return CL_Gecko_FindBrowser(VM_ArgName(index));
}

} // namespace

void VM_cin_open()
{
    VM_ExpectArgs(2);
    const zstring_t file = VM_ArgName(0);
    const zstring_t name = VM_ArgName(1);
    VM_ReturnFloat(CL_OpenVideo(file, name, video_owner_t::programs) != nullptr);
}

void VM_cin_close()
{
    VM_ExpectArgs(1);
    if (clvideo_t* video = VideoArgument(0))
        CL_CloseVideo(video);
}

void VM_cin_netstate()
{
    VM_ExpectArgs(2);
    clvideo_t* video = VideoArgument(0);
    const int state = VM_ArgInt(1);
    // The number is compared as an int before the cast, and one outside the enum's range is
    // ignored.
    if (video && state >= static_cast<int>(cinematic_state_t::play) &&
        state <= static_cast<int>(cinematic_state_t::reset_on_wakeup))
        CL_SetVideoState(video, static_cast<cinematic_state_t>(state));
}

void VM_cin_getstate()
{
    VM_ExpectArgs(1);
    const clvideo_t* video = VideoArgument(0);
    VM_ReturnFloat(video ? static_cast<int>(CL_GetVideoState(video)) : 0);
}

void VM_cin_restart()
{
    VM_ExpectArgs(1);
    if (clvideo_t* video = VideoArgument(0))
        CL_RestartVideo(video);
}

void VM_gecko_create()
{
    VM_ExpectArgs(1);
    const zstring_t name = VM_ArgName(0);
    // The result when no slot is free; the last line replaces it otherwise.
    VM_ReturnFloat(0);
    auto& slots = OwnSlots();
    const auto free_slot = std::find(slots.begin(), slots.end(), nullptr);
    if (free_slot == slots.end()) {
        VM_Warning("VM_gecko_create: %s ran out of gecko handles (%i)\n", prog->name(), MAX_GECKO_INSTANCES);
        return;
    }
    *free_slot = CL_Gecko_CreateBrowser(name, PRVM_CurrentProgNumber());
    // When the creation fails, the slot holds null and so is still free for the next call.
    VM_ReturnFloat(*free_slot != nullptr);
}

void VM_gecko_destroy()
{
    VM_ExpectArgs(1);
    gecko_instance_t* instance = BrowserArgument(0);
    if (!instance)
        return;
    CL_Gecko_DestroyBrowser(instance);
    // The pointer is dead after the destruction. Clearing it also frees the slot; otherwise a
    // program that creates and destroys browsers would run out after 32.
    for (gecko_instance_t*& slot : OwnSlots())
        if (slot == instance)
            slot = nullptr;
}

void VM_gecko_navigate()
{
    VM_ExpectArgs(2);
    gecko_instance_t* instance = BrowserArgument(0);
    const zstring_t uri = VM_ArgName(1);
    if (instance)
        CL_Gecko_NavigateToURI(instance, uri);
}

void VM_gecko_keyevent()
{
    VM_ExpectArgs(3);
    gecko_instance_t* instance = BrowserArgument(0);
    const unsigned key = static_cast<unsigned>(VM_ArgInt(1));
    // The order is the program's numbering: 0 for down, 1 for up, 2 for a double click, 3 for a
    // press.
    constexpr gecko_button_event_t events[] = {gecko_button_event_t::down, gecko_button_event_t::up,
                                               gecko_button_event_t::double_click, gecko_button_event_t::press};
    // As unsigned, a negative type becomes a huge number, so the single comparison below rejects
    // it too.
    const unsigned type = static_cast<unsigned>(VM_ArgInt(2));
    VM_ReturnFloat(0);
    if (instance && type < std::size(events))
        VM_ReturnFloat(CL_Gecko_Event_Key(instance, key, events[type]));
}

void VM_gecko_movemouse()
{
    VM_ExpectArgs(3);
    if (gecko_instance_t* instance = BrowserArgument(0))
        CL_Gecko_Event_CursorMove(instance, VM_ArgFloat(1), VM_ArgFloat(2));
}

void VM_gecko_setsize()
{
    VM_ExpectArgs(3);
    if (gecko_instance_t* instance = BrowserArgument(0))
        CL_Gecko_Resize(instance, VM_ArgInt(1), VM_ArgInt(2));
}

void VM_gecko_textureextent()
{
    VM_ExpectArgs(1);
    const gecko_instance_t* instance = BrowserArgument(0);
    // An unknown browser gives an extent of 0 by 0.
    const vec2_t extent = instance ? CL_Gecko_GetTextureExtent(instance) : vec2_t{};
    VM_ReturnVector({extent.x, extent.y, 0});
}

void VM_CloseMedia(prvm_machine_t machine)
{
    // The menu's program is the one that has the builtins to open a cinematic: the reset of another, such as the
    // client program's at each level, leaves the menu's cinematics alone.
    if (machine == PRVM_MENUPROG)
        CL_Video_PurgeOwner(video_owner_t::programs);
    CL_Gecko_PurgeOwner(machine);
    // These pointers belong to the browsers just purged, so the table goes with them.
    gecko_slots[machine] = {};
}
