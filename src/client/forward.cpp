/*
 * Passes console lines on to the server, filling in chat macros on the way when locs_enable is
 * set. Cmd_ForwardToServer picks out the chat lines, ExpandChatMacros walks each one once, and
 * ExpandMacro looks up a letter's value in the client state cl.
 */
#include "client/forward.h"

#include "client/client.h"
#include "client/connection.h"
#include "client/cvars.h"
#include "client/locations.h"
#include "core/console.h"
#include "core/text/utf8.h"

#include <cmath>

namespace {

constexpr uint32_t ROCKET_LAUNCHER = 0x20;

bool Holds(uint32_t item)
{
    return cl.stats[STAT_ITEMS] & item;
}

std::string PowerupsHeld()
{
    constexpr std::pair<uint32_t, const char*> powerups[] = {
        {IT_QUAD, "quad"}, {IT_INVULNERABILITY, "pent"}, {IT_INVISIBILITY, "eyes"}};
    std::string text;
    for (const auto& [item, name] : powerups) {
        if (Holds(item))
            text.append(text.empty() ? "" : " ").append(name);
    }
    return text;
}

std::string WeaponsHeld()
{
    std::string text;
    // Shifted before each test, so SSG is bit 2, NG 4 and so on up to RL at 32, which is
    // ROCKET_LAUNCHER, and LG at 64.
    uint32_t item = 1;
    for (const char* name : {"SSG", "NG", "SNG", "GL", "RL", "LG"})
        text.append(Holds(item <<= 1) ? name : "").append(":");
    // Weapons that are not held keep their colon: SSG and RL alone give "SSG::::RL:".
    text.pop_back();
    return text;
}

std::string ExpandMacro(char letter)
{
    const double minutes = std::floor(cl.time / 60);
    switch (letter) {
    case 'a': return std::to_string(cl.stats[STAT_ARMOR]);
    case 'c': return std::to_string(cl.stats[STAT_CELLS]);
    case 'h': return std::to_string(cl.stats[STAT_HEALTH]);
    case 'x': return std::to_string(cl.stats[STAT_ROCKETS]);
    case 'l': return CL_Locs_FormatLocation(cl.predicted_origin);
    case 'd': return CL_Locs_FormatLocation(cl.last_death_origin);
    case 'p': return PowerupsHeld();
    case 'r': return !Holds(ROCKET_LAUNCHER) ? "I need RL" : cl.stats[STAT_ROCKETS] ? "I have RL" : "I need rockets";
    case 't': return COM_Format("%.0f:%.0f", minutes, cl.time - 60 * minutes);
    case 'w': return WeaponsHeld();
    // An unknown letter stays in the text with its percent sign.
    default: return {'%', letter};
    }
}

std::string ExpandChatMacros(std::string_view line)
{
    std::string text;
    for (size_t i = 0; i < line.size(); i++) {
        // A % that ends the line is copied as it is. An expanded value is not scanned again.
        if (line[i] == '%' && i + 1 < line.size()) {
            // Cut between characters: a location's name may be longer.
            const std::string value = ExpandMacro(line[++i]);
            text += std::string_view(value).substr(0, UTF8_WholeCharsLength(value, 127));
        } else {
            text += line[i];
        }
    }
    return text;
}

} // namespace

void Cmd_ForwardToServer(zstring_t line)
{
    // The prefixes include the space, so a bare "say" is sent unexpanded. Passing the text through
    // "%s" keeps its percent signs from being read as a format.
    if (cl_static.state != ca_connected)
        Con_Printf("Can't \"%s\", not connected\n", line.c_str());
    else if (locs_enable && (line.starts_with("say ") || line.starts_with("say_team ")))
        CL_SendCommand("%s", ExpandChatMacros(line).c_str());
    else
        CL_SendCommand("%s", line.c_str());
}
