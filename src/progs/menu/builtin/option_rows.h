// The rows of the option lists: a table for each screen, which one routine draws and one routine edits.
#pragma once

#include "progs/menu/builtin/screens.h"

enum class row_kind_t {
    command, // a label that acts on Enter
    slider,
    check, // on or off
};

enum class row_change_t {
    none,
    toggle,   // 0 when set, else 1
    add,      // the value plus step times the direction, within the range
    add_int,  // the same from the integer value
    multiply, // by 2 to the right, by 0.5 to the left, within the range
    custom,   // the row's own
};

struct option_row_t {
    const char* label;
    row_kind_t kind;
    const char* cvar = nullptr; // of the value shown and changed, unless the row has its own
    float min = 0, max = 1;     // of the slider
    row_change_t change = row_change_t::none;
    float step = 0, low = 0, high = 0;    // of a change
    bool (*enabled)() = nullptr;          // always, when null
    float (*value)() = nullptr;           // the cvar's, when null
    void (*act)(int direction) = nullptr; // for a command row's Enter, or a custom change
};

constexpr option_row_t M_CommandRow(const char* label, void (*act)(int), row_change_t change = row_change_t::none)
{
    return {label, row_kind_t::command, nullptr, 0, 1, change, 0, 0, 0, nullptr, nullptr, act};
}

constexpr option_row_t M_CheckRow(const char* label, const char* cvar, bool (*enabled)() = nullptr)
{
    return {label, row_kind_t::check, cvar, 0, 1, row_change_t::toggle, 0, 0, 0, enabled};
}

// Shows what `value` says, and leaves the change to `act`.
constexpr option_row_t M_CustomCheckRow(const char* label, float (*value)(), void (*act)(int))
{
    return {label, row_kind_t::check, nullptr, 0, 1, row_change_t::custom, 0, 0, 0, nullptr, value, act};
}

// Draws the rows from the top of the list, starting where the selected one is in view. Returns the y below the last.
float M_DrawOptionRows(std::span<const option_row_t> rows, int selected);
// Applies Left (-1), Right or Enter (+1) to a row.
void M_ChangeOptionRow(const option_row_t& row, int direction, bool enter);
// The keys of a list screen; Escape goes to `back`.
void M_OptionListKey(std::span<const option_row_t> rows, int& cursor, int key, void (*back)());

float M_CvarValue(const char* name);
void M_SetCvar(const char* name, float value);
