/*
 * Reads the change bits of an update, prints what developer_networkentities asks for, and passes
 * received states on to the client.
 */
#include "net/entities/wire.h"

#include "core/console.h"

cvar_t developer_networkentities{0, "developer_networkentities", "0",
                                 "prints received entities, value is 0-4 (higher for more info)"};

void EntityFrame_PrintSent(int size, zstring_t classname)
{
    Con_Printf("sent entity update of size %d for a %s\n", size,
               classname.empty() ? "(no classname)" : classname.c_str());
}

uint32_t EntityState_ReadBitBytes(msg_reader_t& in)
{
    // The low byte comes first, and a fourth byte ends the loop even with its top bit set. The
    // bytes 0x81 0x02 give 0x281: extension bits stay in the result.
    uint32_t bits = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t byte = MSG_ReadByte(in) & 0xFF;
        bits |= byte << shift;
        if (!(byte & 0x80))
            break;
    }
    return bits;
}

field_trace_t::field_trace_t(int number, uint32_t bits) : bits(bits)
{
    // Leaves the line open for add(); the destructor ends it, so anything else printed in between
    // lands in the same line.
    Con_Printf("ReadFields e%i", number);
}

field_trace_t::~field_trace_t()
{
    Con_Print("\n");
}

void field_trace_t::add(uint32_t mask, const char* format, ...)
{
    if (!(bits & mask))
        return;
    char text[256];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(text, format, args);
    va_end(args);
    Con_Print(text);
}

void EntityFrame_Store(const entity_input_t& input, entity_state_t state)
{
    input.entities.grow_to_hold(state.number);
    // Compared before store() replaces the state that the client holds.
    if (EntityFrame_Tracing(1) && state.active != input.entities.current(state.number).active)
        Con_Printf(state.active ? "entity #%i has become active\n" : "entity #%i has become inactive\n", state.number);
    state.time = input.time;
    input.entities.store(state);
}
