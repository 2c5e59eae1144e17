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
    void store(const entity_state_t& state) override { CL_StoreEntityState(state); }
    void frame_received(int frame_number) override { CL_NewFrameReceived(frame_number); }
    void moves_processed(uint32_t sequence) override { cl_static.server_move_sequence = sequence; }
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
