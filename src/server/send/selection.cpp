/*
 * Decides which networked entities one client gets and hands them to two writers, one for entities
 * that the program sends itself and one for ordinary states. A selection_t is made per client: it
 * gathers viewpoints, merges what they see into one set of cluster bits, and then judges entities,
 * following attachments up to their parents. ChooseEntities sorts the chosen ones into lists that
 * point into the shared sv_sendentities, so they must be written before the next client's turn.
 * The program can run during both the choice and the writing, so the client's connection has to be
 * tested after each.
 */
#include "server/send/selection.h"

#include "core/console.h"
#include "models/collision/operations.h"
#include "net/protocol/effects.h"
#include "net/protocol/version.h"
#include "server/send/entity_states.h"
#include "server/send/sight.h"
#include "server/server.h"

#include <algorithm>

namespace {

constexpr float PVS_RADIUS = 8;
// After this many frames without entity data one is sent all the same, for the client to acknowledge.
constexpr int MAX_EMPTY_FRAMES = 10;

// Each viewer gets a new stamp, so nothing has to be cleared between clients.
uint64_t last_stamp;

class selection_t {
public:
    explicit selection_t(sv_client_t& client)
        : client(client), viewer(client.entity_number()), view(SV_FindViewpoints(client))
    {
        const model_t& world = *sv.worldmodel;
        if (!world.ops.fat_pvs || !sv_cullentities_pvs || r_novis)
            return;
        // The last argument is false for the first point and true for later ones: pvs_bits starts
        // with no defined contents, so the first call has to overwrite it and the others add to
        // it.
        for (size_t i = 0; i < view.count; i++)
            pvs = bytes_t(pvs_bits).first(world.ops.fat_pvs(world, view.points[i], PVS_RADIUS, pvs_bits, i > 0));
    }

    // An attached entity goes with its parent. A chain may be as long as there are entities, so it is followed in a
    // loop: up to the first entity that decides for itself, or was examined before (as one met again in a loop of
    // attachments, not chosen), and then down the same links again to mark those that follow it.
    bool SV_ChooseEntityForClient(send_entity_t& entity)
    {
        // Say 7 is attached to 5 and 5 to 3, and 3 is chosen. The climb ends at 3 with followers
        // at 2; the second loop marks 7, then 5, and stops before 3, which is already marked and
        // counted. If 3 is rejected, or a parent is missing, the whole chain stays out.
        send_entity_t* link = &entity;
        size_t followers = 0;
        // Stamping before judging is what ends a ring: 7 to 5 to 7 comes back to a stamped entity
        // and leaves the loop. It also keeps customize to one run per entity and client.
        while (std::exchange(link->considered, stamp) != stamp) {
            examined++;
            const verdict_t verdict = judge(*link);
            if (verdict == verdict_t::chosen)
                choose(*link);
            if (verdict != verdict_t::as_parent)
                break;
            send_entity_t* parent = present_parent(link->state);
            if (!parent)
                break;
            link = parent;
            followers++;
        }
        if (link->chosen == stamp) {
            for (link = &entity; followers > 0; followers--) {
                choose(*link);
                link = &sv_sendentities.by_number[link->state.tagentity];
            }
        }
        return entity.chosen == stamp;
    }

    void print_statistics() const
    {
        Con_Printf("client \"%s\" entities: %d total, %d visible, %d culled by: %d pvs %d trace\n", client.name.c_str(),
                   examined, chosen, culled_by_pvs + culled_by_trace, culled_by_pvs, culled_by_trace);
    }

private:
    enum class verdict_t { rejected, chosen, as_parent };

    // The order of the tests matters. Customizing comes first because it may rebuild the state
    // that the reference reads. The viewer's own entity is then taken before the tests for hiding,
    // and those hold before an entity may follow its parent or skip culling.
    verdict_t judge(send_entity_t& entity)
    {
        const entity_state_t& state = entity.state;
        if (state.customizeentityforclient && !customize(entity))
            return verdict_t::rejected;
        if (state.number == viewer)
            return verdict_t::chosen;
        if (state.nodrawtoclient == viewer || (state.drawonlytoclient && state.drawonlytoclient != viewer) ||
            state.effects & EF_NODRAW || (!state.modelindex && !state.specialvisibilityradius))
            return verdict_t::rejected;
        if (state.viewmodelforclient)
            return state.viewmodelforclient == viewer ? verdict_t::chosen : verdict_t::rejected;
        // Decided before any culling, so an attached entity goes with a chosen parent even when
        // its own box is out of sight.
        if (state.tagentity)
            return verdict_t::as_parent;
        // The trace test below exempts submodels anyway; keep_submodels spares them the PVS test
        // as well.
        if (state.effects & EF_NODEPTHTEST || (entity.is_submodel && keep_submodels))
            return verdict_t::chosen;

        if (!pvs.empty() && !touches_pvs(entity.cull)) {
            culled_by_pvs++;
            return verdict_t::rejected;
        }
        if (trace && !entity.is_submodel && !was_seen_lately(entity)) {
            culled_by_trace++;
            return verdict_t::rejected;
        }
        return verdict_t::chosen;
    }

    void choose(send_entity_t& entity)
    {
        entity.chosen = stamp;
        chosen++;
    }

    // The new state is written into the entry that all clients share, not into a copy. The entity
    // is rejected when the program returns 0 or SV_BuildEntityState returns false.
    [[gnu::noinline]] bool customize(send_entity_t& entity) const
    {
        const sv_edict_t ent = SV_Edict(entity.state.number);
        sv_globals.self() = ent;
        sv_globals.other() = {viewer};
        PRVM_Call({static_cast<int>(entity.state.customizeentityforclient)}, "customizeentityforclient: NULL function");
        return PRVM_Result() != 0 && SV_BuildEntityState(ent, entity);
    }

    // Nothing when the parent is not networked this tick.
    static send_entity_t* present_parent(const entity_state_t& state)
    {
        auto& entities = sv_sendentities.by_number;
        const int number = state.tagentity;
        return IsValidIndex(number, entities) && entities[number].state.active != ACTIVE_NOT ? &entities[number]
                                                                                             : nullptr;
    }

    bool touches_pvs(const cull_box_t& cull) const
    {
        // A negative count means that the box itself is tested instead of a cluster list, and a
        // world without such a test counts it as touching. A count of 0 passes the loop below and
        // is culled.
        if (cull.cluster_count < 0) {
            const model_t& world = *sv.worldmodel;
            return !world.ops.box_touching_pvs || world.ops.box_touching_pvs(world, pvs, cull.box);
        }
        for (int i = 0; i < cull.cluster_count; i++) {
            // A map may have more clusters than there are bits; those beyond count as seen.
            const int cluster = cull.clusters[i];
            // With 100 bytes of bits, clusters 0 to 799 are covered: 800 >> 3 is 100, past the
            // end, so the bit is not read. Negative clusters are passed over.
            if (cluster >= 0 && (cluster >> 3 >= std::ssize(pvs) || Mod_TestBit(pvs, cluster)))
                return true;
        }
        return false;
    }

    // Random sample points can miss a box that is partly in view, so one hit keeps the entity for
    // a while: with a delay of 1, a hit at 20 seconds lets it pass until 21 even if all later
    // lines are blocked.
    [[gnu::noinline]] bool was_seen_lately(const send_entity_t& entity)
    {
        const int number = entity.state.number;
        const bool is_player = number <= sv_static.maxclients;
        const int samples = is_player                              ? sv_cullentities_trace_samples_players.integer
                            : entity.state.specialvisibilityradius ? sv_cullentities_trace_samples_extra.integer
                                                                   : sv_cullentities_trace_samples.integer;
        // Below 1 turns the trace test off for this kind of entity; SV_BoxVisibleFromEye would try
        // no line and call it hidden.
        if (samples < 1)
            return true;
        if (!IsValidIndex(number, client.seenuntil))
            client.seenuntil.resize(sv_sendentities.by_number.size());

        for (const vec3_t& eye : view.eyes()) {
            if (SV_BoxVisibleFromEye(samples, eye, entity.cull.box, sv_cullentities_trace_enlarge.value)) {
                const cvar_t& delay = is_player ? sv_cullentities_trace_delay_players : sv_cullentities_trace_delay;
                client.seenuntil[number] = host_realtime + delay.value;
                return true;
            }
        }
        return host_realtime <= client.seenuntil[number];
    }

    sv_client_t& client;
    const int viewer;
    const viewpoints_t view;
    // The first is 1, so a mark of 0 matches no selection.
    const uint64_t stamp = ++last_stamp;
    const bool trace = sv_cullentities_trace && sv.worldmodel->ops.trace_line_of_sight;
    const bool keep_submodels =
        sv_cullentities_nevercullbmodels && (!Protocol_IsZorvaFamily(sv.protocol) || Protocol_IsBJP(sv.protocol));
    // pvs is a view into this array, so a copied selection_t would go on reading the bits of the
    // one it was copied from.
    std::array<uint8_t, SV_PVS_BYTES> pvs_bits;
    bytes_t pvs; // empty when nothing is culled by it
    int examined = 0, chosen = 0, culled_by_pvs = 0, culled_by_trace = 0;
};

// The pointers own nothing: they lead into sv_sendentities or, for the viewer's own entity, to a
// static copy in ChooseEntities.
struct chosen_entities_t {
    pool_vector_t<const entity_state_t*> states;
    pool_vector_t<int> program_entities;
};

// The states are shared by all clients, so these flags are set anew for each.
void SetViewerFlags(entity_state_t& state, int viewer)
{
    if (state.exteriormodelforclient)
        state.flags = state.exteriormodelforclient == viewer ? state.flags | RENDER_EXTERIORMODEL
                                                             : state.flags & ~RENDER_EXTERIORMODEL;
}

// Good until the next call.
const chosen_entities_t& ChooseEntities(sv_client_t& client)
{
    static chosen_entities_t chosen;
    static entity_state_t own_state;
    chosen.states.clear();
    chosen.program_entities.clear();

    const int viewer = client.entity_number();
    selection_t selection(client);
    // EntityFrameCSZC_WriteFrame needs rising numbers, and program_entities keeps the order of
    // this list.
    for (const int number : sv_sendentities.numbers) {
        send_entity_t& entity = sv_sendentities.by_number[number];
        if (!selection.SV_ChooseEntityForClient(entity))
            continue;
        if (entity.state.active == ACTIVE_CSZC) {
            chosen.program_entities.push_back(number);
            continue;
        }
        SetViewerFlags(entity.state, viewer);
        // Copied after the viewer's flags are set, so that clearing the precision flag does not
        // reach the other clients. The copy is static because the list still points to it after
        // the return.
        if (number == viewer) {
            // The view itself always needs full precision.
            own_state = entity.state;
            own_state.flags &= ~RENDER_LOWPRECISION;
        }
        chosen.states.push_back(number == viewer ? &own_state : &entity.state);
    }
    if (sv_cullentities_stats)
        selection.print_statistics();
    return chosen;
}

} // namespace

void SV_WriteClientEntities(sv_client_t& client, sz_buffer_t& datagram, int maxsize)
{
    // Done even for a client without a connection, so the program's customize and camera functions
    // run for it too.
    const chosen_entities_t& chosen = ChooseEntities(client);
    // Only the client-side program reads these, so without one to hand out they would end every client's sign-on.
    const bool wrote_program_entities =
        client.connection && sv.cszc_checksum &&
        EntityFrameCSZC_WriteFrame(client.cszc, client.entity_number(), datagram, maxsize, chosen.program_entities,
                                   client.entity_writer.next_logged_frame());
    if (!client.connection)
        return;

    // Program entities are logged under the number that the writer gives its next logged frame.
    // When some were written, send_if_empty makes this frame go out even without ordinary changes,
    // so that the two stay paired.
    const entity_frame_t frame = {
        .states = chosen.states,
        .maxsize = maxsize,
        .entity_slots = prog->allocated_edicts,
        .maxclients = sv_static.maxclients,
        .view_entity = client.entity_number(),
        .move_sequence = client.movesequence,
        .send_if_empty = wrote_program_entities || client.empty_frames >= MAX_EMPTY_FRAMES,
        .baseline = [](int number) -> const entity_state_t& {
            // Numbers beyond the list, or all of them when it is empty, are compared with the
            // defaults.
            return IsValidIndex(number, sv.baselines) ? sv.baselines[number] : entitystate_defaults;
        },
        .classname = [](int number) { return PRVM_GetString(SV_Edict(number).classname()); },
    };
    const bool wrote = client.entity_writer.write(datagram, client.connection->message, frame, client.stats);
    // After 10 frames without data the counter stands at 10, so the eleventh is forced out and the
    // count starts again at 0.
    client.empty_frames = wrote ? 0 : client.empty_frames + 1;
}
