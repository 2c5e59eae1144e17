/*
 * Keeps the state of the player's buttons and registers the commands that change it. A + or -
 * command finds its button by its own name and records the key, so that two keys can hold one
 * button. Movement code then reads and clears the edges through IN_ButtonFraction, while packet
 * sending reads IN_ButtonBits and afterwards calls IN_ButtonsSent.
 */
#include "client/input/buttons.h"

#include "client/cvars.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/memory.h"
#include "net/protocol/move_command.h"
#include "presentation/view/view.h"

#include <algorithm>

input_buttons_t in_buttons;
int in_impulse;

namespace {

constexpr int FIRST_NUMBERED_BUTTON = 3;
// Differs from 0, which marks a free slot, so a command typed without a key still occupies one.
constexpr int TYPED = -1; // in place of a key

struct button_command_t {
    const char* name;
    input_button_t* button;
    const char *press_help, *release_help;
};

constexpr button_command_t named_buttons[] = {
    {"forward", &in_buttons.forward, "move forward", "stop moving forward"},
    {"back", &in_buttons.back, "move backward", "stop moving backward"},
    {"left", &in_buttons.left, "turn left", "stop turning left"},
    {"right", &in_buttons.right, "turn right", "stop turning right"},
    {"moveleft", &in_buttons.moveleft, "strafe left", "stop strafing left"},
    {"moveright", &in_buttons.moveright, "strafe right", "stop strafing right"},
    {"moveup", &in_buttons.moveup, "swim upward", "stop swimming upward"},
    {"movedown", &in_buttons.movedown, "swim downward", "stop swimming downward"},
    {"lookup", &in_buttons.lookup, "look upward", "stop looking upward"},
    {"lookdown", &in_buttons.lookdown, "look downward", "stop looking downward"},
    {"strafe", &in_buttons.strafe, "activate strafing mode (move instead of turn)", "deactivate strafing mode"},
    {"speed", &in_buttons.speed, "activate run mode (faster movement and turning)", "deactivate run mode"},
    {"klook", &in_buttons.klook, "activate keyboard looking mode, do not recenter view",
     "deactivate keyboard looking mode"},
    {"mlook", &in_buttons.mlook, "activate mouse looking mode, do not recenter view", "deactivate mouse looking mode"},
    {"attack", &in_buttons.attack, "begin firing", "stop firing"},
    {"jump", &in_buttons.jump, "jump", "end jump (so you can jump again)"},
    {"use", &in_buttons.use, "use something (may be used by some mods)", "stop using something"},
};

// The button of the +name or -name command being executed.
input_button_t& CommandedButton()
{
    const std::string_view name = Cmd_Argv(0).substr(1);
    for (const button_command_t& command : named_buttons) {
        if (EqualsNoCase(name, command.name))
            return *command.button;
    }
    // Anything not in the table must be button3 to button16, as registered by IN_InitButtons:
    // "button3" gives index 0. Another command bound to these handlers would break the substr or
    // the index.
    return in_buttons.numbered[COM_ToInt(name.substr(std::strlen("button"))) - FIRST_NUMBERED_BUTTON];
}

void IN_ButtonDown()
{
    CommandedButton().press();
}

void IN_ButtonUp()
{
    CommandedButton().release();
}

// With lookspring, letting go of mouse looking lets the view drift back to level.
void IN_MouseLookUp_f()
{
    IN_ButtonUp();
    // Tested after the release, since a second key may still hold the button.
    if (!in_buttons.mlook.held() && lookspring)
        V_CenterView_f();
}

void IN_Impulse_f()
{
    in_impulse = COM_ToInt(Cmd_Argv(1));
}

void AddButtonCommands(const std::string& name, std::string_view press_help, std::string_view release_help,
                       command_handler_t release = IN_ButtonUp)
{
    // The names and some help texts are temporaries, so copies from the pool are registered
    // instead.
    const auto keep = [](std::string_view text) { return Mem_StrDup(zonemempool, text); };
    Cmd_AddCommand(keep("+" + name), IN_ButtonDown, keep(press_help));
    Cmd_AddCommand(keep("-" + name), release, keep(release_help));
}

template <typename Visitor>
void ForEachSentButton(Visitor visit)
{
    visit(in_buttons.attack, BUTTON_ATTACK);
    visit(in_buttons.jump, BUTTON_JUMP);
    visit(in_buttons.use, BUTTON_USE);
    int number = FIRST_NUMBERED_BUTTON;
    for (input_button_t& button : in_buttons.numbered) {
        // The bits come in two runs: 3 to 8 shift BUTTON_3 by 0 to 5, and 9 to 16 shift BUTTON_9
        // by 0 to 7.
        visit(button, number < 9 ? BUTTON_3 << (number - 3) : BUTTON_9 << (number - 9));
        number++;
    }
}

} // namespace

void input_button_t::press()
{
    const int key = Cmd_Argv(1).empty() ? TYPED : COM_ToInt(Cmd_Argv(1));
    // A key that already holds the button, such as one repeating, changes nothing.
    if (key == keys[0] || key == keys[1])
        return;
    if (keys[0] != 0 && keys[1] != 0) {
        Con_Print("Three keys down for a button!\n");
        return;
    }
    // The index is 0 if the first slot is free, otherwise 1.
    keys[keys[0] != 0] = key;
    // Only the change from up to down counts as a press; a second key joining in does not.
    went_down |= !std::exchange(down, true);
}

void input_button_t::release()
{
    // Without a key both slots are emptied, and a press not yet reported is forgotten as well.
    if (Cmd_Argv(1).empty()) {
        *this = {};
        went_up = true;
        return;
    }
    int* key = std::find(std::begin(keys), std::end(keys), COM_ToInt(Cmd_Argv(1)));
    if (key == std::end(keys))
        return;
    *key = 0;
    // The button comes up only when its last key does.
    if (keys[0] == 0 && keys[1] == 0)
        went_up |= std::exchange(down, false);
}

float IN_ButtonFraction(input_button_t& button)
{
    // Reading clears both edges, so a second call in the same frame sees only whether the button
    // is down. It also clears what active() needs for a tap, so a button sent through
    // IN_ButtonBits should not be read here.
    const bool pressed = std::exchange(button.went_down, false), released = std::exchange(button.went_up, false);
    // With both edges in one frame, a button that ends down counts as 0.75 and a tap that ends up
    // as 0.25.
    if (pressed && released)
        return button.down ? 0.75f : 0.25f;
    if (released || !button.down)
        return 0;
    return pressed ? 0.5f : 1;
}

int IN_ButtonBits()
{
    int bits = 0;
    ForEachSentButton([&](const input_button_t& button, int bit) { bits |= button.active() ? bit : 0; });
    return bits;
}

void IN_ButtonsSent()
{
    // Forgets the taps that have been sent; a button still down stays active for the next packet.
    ForEachSentButton([](input_button_t& button, int) { button.mark_reported(); });
    in_impulse = 0;
}

void IN_InitButtons()
{
    // The mlook button is told by its address and gets the release handler that can also center
    // the view.
    for (const button_command_t& command : named_buttons)
        AddButtonCommands(command.name, command.press_help, command.release_help,
                          command.button == &in_buttons.mlook ? IN_MouseLookUp_f : IN_ButtonUp);
    for (size_t i = 0; i < in_buttons.numbered.size(); i++) {
        const std::string name = "button" + std::to_string(FIRST_NUMBERED_BUTTON + i);
        AddButtonCommands(name, "activate " + name + " (behavior depends on mod)", "deactivate " + name);
    }
    Cmd_AddCommand("impulse", IN_Impulse_f, "send an impulse number to server (select weapon, use item, etc)");
}
