#include "client/net/entity_sink.h"

#include "client/client.h"
#include "client/input/input.h"
#include "client/parse/entities.h"

namespace {

class client_entities_t final : public entity_sink_t {
public:
    int entity_count() const override { return cl.num_entities; }
    void grow_to_hold(int number) override
    {
        CL_ExpandEntities(number);
        cl.num_entities = std::max(cl.num_entities, number + 1);
    }
    const entity_state_t& baseline(int number) const override { return cl.entities[number].baseline_state; }
    const entity_state_t& current(int number) const override { return cl.entities[number].current_state; }
    bool in_use(int number) const override { return cl.entities_in_use[number]; }
    void store(const entity_state_t& state) override
    {
        NoteThePlayersPlace(state);
        CL_StoreEntityState(state);
    }
    void frame_received(int frame_number) override
    {
        // Counted on as the numbers wrap, so that the largest is followed by the smallest and not overflowed.
        frame_missed = static_cast<uint32_t>(frame_number) != static_cast<uint32_t>(last_frame) + 1;
        last_frame = frame_number;
        CL_NewFrameReceived(frame_number);
    }
    void moves_processed(uint32_t sequence) override
    {
        cl_static.server_move_sequence = sequence;
        player_is_current &= !frame_missed;
        if (player_is_current)
            NoteThePlace();
    }

private:
    // The server sends the player only when he has changed since the last frame it sent. While no frame has gone
    // missing, the position the client has is the server's of the newest frame; after a lost one it may be older
    // than the moves that frame reports, and stays so until a frame brings it again.
    void NoteThePlayersPlace(const entity_state_t& state)
    {
        if (cl_static.protocol != PROTOCOL_KV7 || state.number != cl.player_entity ||
            state.origin == current(state.number).origin)
            return;
        NoteThePlace();
        player_is_current = true;
    }

    // The velocity and the ground of the same message go with the place: its client data come before its entities.
    static void NoteThePlace()
    {
        cl_static.player_move_sequence = cl_static.server_move_sequence;
        cl_static.player_move_velocity = cl.received_velocity[0];
        cl_static.player_move_onground = cl.received_onground;
    }

    int last_frame = 0;
    bool frame_missed = true, player_is_current = false;
};

client_entities_t client_entities;

} // namespace

entity_sink_t& CL_EntitySink()
{
    return client_entities;
}

entity_input_t CL_EntityInput(msg_reader_t& in)
{
    return {in, cl_static.protocol, cl.mtime[0], client_entities};
}

void CL_StoreEntityState(const entity_state_t& state)
{
    client_entity_t& entity = CL_ExpandEntities(state.number);
    cl.num_entities = std::max(cl.num_entities, state.number + 1);
    entity.receive(state);
    cl.entities_in_use[state.number] = state.active != ACTIVE_NOT;
    if (state.active)
        CL_UpdateEntityLerpState(entity);
}
