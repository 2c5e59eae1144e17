/*
 * Draws and edits lists of options that are described by tables of rows. Drawing and changing both
 * read a row's present value through RowValue, so the list holds no copy that could differ from
 * the cvar. A key goes through M_OptionListKey to the row under the cursor, where the row's kind
 * and change decide what happens. The cursor belongs to the caller and has to be a valid index of
 * the same table.
 */
#include "progs/menu/builtin/option_rows.h"

#include "core/cvar.h"
#include "core/numeric.h"
#include "platform/keys.h"

#include <cmath>

float M_CvarValue(const char* name)
{
    return Cvar_VariableValue(name);
}

void M_SetCvar(const char* name, float value)
{
    // A name that is not registered is passed over, and no cvar is created for it.
    if (cvar_t* var = Cvar_FindVar(name))
        Cvar_SetValueQuick(*var, value);
}

namespace {

float RowValue(const option_row_t& row)
{
    if (row.value)
        return row.value();
    // The shown value and the start of the next step are both the whole part: 90.7 shows as 90,
    // and a step of 1 leads to 91.
    if (row.change == row_change_t::add_int)
        return static_cast<float>(SaturateToInt(M_CvarValue(row.cvar)));
    return M_CvarValue(row.cvar);
}

// Asked for drawing alone. M_ChangeOptionRow does not look at it, so the keys change a disabled
// row too.
bool RowEnabled(const option_row_t& row)
{
    return !row.enabled || row.enabled();
}

void DrawRow(const option_row_t& row, float y)
{
    const fixed_string_t<64> label = M_PadLabel(row.label);
    // The label starts at column 6, so 7 leaves one column free behind it: a label of 22
    // characters ends at x 224 and its value starts at 232.
    const float value_x = static_cast<float>(8 * (label.size() + 7));
    switch (row.kind) {
    case row_kind_t::command: M_PrintWhite(48, y, label); break;
    case row_kind_t::slider:
        M_ItemPrint(48, y, label, RowEnabled(row));
        M_DrawSlider(value_x, y, RowValue(row), row.min, row.max);
        break;
    case row_kind_t::check:
        M_ItemPrint(48, y, label, RowEnabled(row));
        M_PrintWhite(value_x, y, RowValue(row) != 0 ? "on" : "off");
        break;
    }
}

} // namespace

float M_DrawOptionRows(std::span<const option_row_t> rows, int selected)
{
    option_lines_t lines = option_lines_t::begin(selected, static_cast<int>(rows.size()));
    for (const option_row_t& row : rows)
        lines.add([&](float y) { DrawRow(row, y); });
    return lines.y;
}

void M_ChangeOptionRow(const option_row_t& row, int direction, bool enter)
{
    // Left and Right on a command row go on to the switch below, where they act just for a row
    // whose change is custom.
    if (enter && row.kind == row_kind_t::command) {
        m_entersound = true;
        if (row.act)
            row.act(direction);
        return;
    }
    M_PlayChangeSound();
    switch (row.change) {
    case row_change_t::none: break;
    case row_change_t::toggle: M_SetCvar(row.cvar, SaturateToInt(M_CvarValue(row.cvar)) ? 0 : 1); break;
    // A value out of the range, NaN too, comes back into it with the first change.
    case row_change_t::add:
    case row_change_t::add_int:
        M_SetCvar(row.cvar, Clamp(RowValue(row) + row.step * direction, row.low, row.high));
        break;
    case row_change_t::multiply:
        // Doubling and halving reach 1, 2, 4 and 8 in a range of 1 to 8, and the clamp holds the
        // value at the ends.
        M_SetCvar(row.cvar, Clamp(RowValue(row) * (direction > 0 ? 2.0f : 0.5f), row.low, row.high));
        break;
    case row_change_t::custom: row.act(direction); break;
    }
}

void M_OptionListKey(std::span<const option_row_t> rows, int& cursor, int key, void (*back)())
{
    const int count = static_cast<int>(rows.size());
    switch (key) {
    case K_ESCAPE: back(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        cursor = M_WrapCursor(cursor, key == K_DOWNARROW ? 1 : -1, count);
        break;
    case K_LEFTARROW: M_ChangeOptionRow(rows[cursor], -1, false); break;
    case K_RIGHTARROW: M_ChangeOptionRow(rows[cursor], 1, false); break;
    case K_ENTER: M_ChangeOptionRow(rows[cursor], 1, true); break;
    }
}
