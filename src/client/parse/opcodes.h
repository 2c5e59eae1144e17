// Between the parser and its opcode tables: what a handler is given, and the handlers that both vocabularies share.
#pragma once

#include "client/level_state.h"
#include "client/parse/entities.h"
#include "core/message.h"

#include <array>

namespace server_message {

// What one message carries along between its opcodes.
struct message_t {
    msg_reader_t& in;
    bool players_updated = false; // ZW
    bool ended = false;           // ZW: the server has dropped us, and the rest is not to be read
};

using handler_t = void (*)(message_t&);

struct opcode_t {
    const char* name = "";
    handler_t handler = nullptr; // skipped when null
};

inline constexpr size_t ENGINE_OPCODES = 64, ZW_OPCODES = 54;

template <size_t Size>
using opcode_table_t = std::array<opcode_t, Size>;

template <size_t Size>
constexpr opcode_table_t<Size> OpcodeTable(std::initializer_list<std::pair<int, opcode_t>> entries)
{
    opcode_table_t<Size> table{};
    for (const auto& [number, opcode] : entries)
        table[number] = opcode;
    return table;
}

extern const opcode_table_t<ENGINE_OPCODES> engine_opcodes;
extern const opcode_table_t<ZW_OPCODES> zw_opcodes;

// The slot byte, which must be a player's: any other is a Host_Error naming the opcode.
int ReadSlot(msg_reader_t& in, const char* opcode_name);
// The first entity data after stage 3 completes the sign-on.
void EnterStageFour();
void SetStat(int stat, int value, const char* opcode_name);
void BeginIntermission(intermission_t kind);
void PlayCDTrack();
// A baseline and the entity number in front of it.
void ReadBaselineOf(message_t& message, entity_form_t form, const char* opcode_name);

void Disconnect(message_t& message);
void Sound(message_t& message);
void SetAngle(message_t& message);
void ServerInfo(message_t& message);
void LightStyle(message_t& message);
void UpdateFrags(message_t& message);
void StopSound(message_t& message);
void Damage(message_t& message);
void SpawnStatic(message_t& message);
void SpawnBaseline(message_t& message);
void TempEntity(message_t& message);
void SetPause(message_t& message);
void CenterPrint(message_t& message);
void KilledMonster(message_t& message);
void FoundSecret(message_t& message);
void SpawnStaticSound(message_t& message);
void SellScreen(message_t& message);

} // namespace server_message
