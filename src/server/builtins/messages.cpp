#include "fs/images/load.h"
#include "server/builtins/builtins.h"
#include "server/server.h"
#include "vm/builtins/builtin.h"

namespace {

enum destination_t { MSG_BROADCAST, MSG_ONE, MSG_ALL, MSG_SIGNON, MSG_ENTITY = 5 };

// Checks the count of arguments, and gives the buffer that the first one names. What is misdirected goes to everybody.
sz_buffer_t& WriteDest(int argument_count = 2, const char* builtin = __builtin_FUNCTION())
{
    VM_ExpectArgs(argument_count, builtin);
    switch (VM_ArgInt(0)) {
    case MSG_BROADCAST: return sv.broadcast;
    case MSG_ONE:
        if (sv_client_t* client = SV_ClientOfEntity(SV_Edict(sv_globals.msgtarget()).number());
            client && client->connection)
            return client->connection->message;
        VM_Warning("WriteDest: tried to write to non-client\n");
        return sv.reliablebroadcast;
    case MSG_ALL: return sv.reliablebroadcast;
    case MSG_SIGNON: return sv.signon;
    case MSG_ENTITY:
        if (sv.entity_message)
            return *sv.entity_message;
        [[fallthrough]];
    default: VM_Warning("WriteDest: bad destination\n"); return sv.reliablebroadcast;
    }
}

} // namespace

void VM_SV_WriteByte()
{
    MSG_WriteByte(WriteDest(), VM_ArgInt(1));
}

void VM_SV_WriteChar()
{
    MSG_WriteChar(WriteDest(), VM_ArgInt(1));
}

void VM_SV_WriteShort()
{
    MSG_WriteShort(WriteDest(), VM_ArgInt(1));
}

void VM_SV_WriteLong()
{
    MSG_WriteLong(WriteDest(), VM_ArgInt(1));
}

void VM_SV_WriteCoord()
{
    MSG_WriteCoord(WriteDest(), VM_ArgFloat(1), sv.protocol);
}

void VM_SV_WriteAngle()
{
    MSG_WriteAngle(WriteDest(), VM_ArgFloat(1), sv.protocol);
}

// These count each byte they write as a statement, as centerprint does: a player's message that overflows is emptied,
// and a loop of them would go on writing within every other limit.
void VM_SV_WriteString()
{
    sz_buffer_t& out = WriteDest();
    const zstring_t text = VM_ArgString(1);
    VM_ChargeStatements(text.size());
    MSG_WriteString(out, text);
}

void VM_SV_WriteUnterminatedString()
{
    sz_buffer_t& out = WriteDest();
    const zstring_t text = VM_ArgString(1);
    VM_ChargeStatements(text.size());
    MSG_WriteUnterminatedString(out, text);
}

void VM_SV_WriteEntity()
{
    sz_buffer_t& out = WriteDest();
    MSG_WriteShort(out, VM_ArgEdict(1).number);
}

namespace {

// What a picture that the cache did not have costs, in statements: about what it takes. Each of up to ten file names
// holding the name is tried, and printed when none loads; each pixel is decoded, halved and encoded again for each
// quality tried. A loop over budgets compressed a picture afresh each call, 5 ms at 256 by 256.
constexpr size_t PICTURE_NAMES_TRIED = 11;
constexpr size_t PICTURE_NAME_STATEMENTS = 1000;
constexpr size_t PICTURE_PIXEL_STATEMENTS = 8;

size_t PictureStatements(std::string_view name, const compressed_picture_t& picture)
{
    if (!picture.looked_up)
        return 0;
    return PICTURE_NAMES_TRIED * (PICTURE_NAME_STATEMENTS + name.size() * VM_PRINTED_CHARACTER_STATEMENTS) +
           picture.pixels_coded * PICTURE_PIXEL_STATEMENTS;
}

} // namespace

// The name and the picture each find their destination, so that a bad one is reported for each. Each byte written
// counts as a statement, as for WriteString, and a picture compressed afresh as its work.
void VM_SV_WritePicture()
{
    const zstring_t name = VM_ArgString(1);
    const int limit = VM_ArgInt(2);
    MSG_WriteString(WriteDest(3), name);
    const compressed_picture_t picture = Image_Compress(name, limit < 0 || limit > UINT16_MAX ? UINT16_MAX : limit);
    VM_ChargeStatements(name.size() + picture.data.size() + PictureStatements(name, picture));
    sz_buffer_t& out = WriteDest(3);
    MSG_WriteShort(out, static_cast<int>(picture.data.size()));
    SZ_Write(out, picture.data);
}
