// The player's buttons, held through +name and -name commands, and the impulse that waits to be sent.
#pragma once

#include <array>

class input_button_t {
public:
    // The commands' halves. Argument 1 is the key that holds the button; without one, "-" releases it whatever holds
    // it.
    void press();
    void release();

    bool held() const { return down; }
    // Also true for a tap that has not been reported yet.
    bool active() const { return down || went_down; }
    void mark_reported() { went_down = false; }

private:
    friend float IN_ButtonFraction(input_button_t& button);

    int keys[2] = {}; // 0 for none
    bool down = false;
    bool went_down = false, went_up = false;
};

struct input_buttons_t {
    input_button_t forward, back, left, right, moveleft, moveright, moveup, movedown, lookup, lookdown;
    input_button_t strafe, speed, klook, mlook;
    input_button_t attack, jump, use;
    std::array<input_button_t, 14> numbered; // button3 to button16
};

extern input_buttons_t in_buttons;

// How much of the frame the button was held, from 0 to 1. Starts the next frame.
float IN_ButtonFraction(input_button_t& button);
extern int in_impulse; // 0 for none

void IN_InitButtons();

// The BUTTON_* bits of the buttons that the server is told of.
int IN_ButtonBits();
// Once they and the impulse have gone out in a packet.
void IN_ButtonsSent();
