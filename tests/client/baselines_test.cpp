// A level's baselines and the fast updates sent against them, from the server's bytes to what the client shows.
#include "compiler/compile.h"
#include "mapbuilder/mapbuilder.h"
#include "models/collision/world.h"
#include "net/entities/fast_updates.h"
#include "net/protocol/version.h"
#include "net/transport/ports.h"
#include "parser_fixture.h"
#include "server/cvars.h"
#include "server/send/entity_states.h"
#include "server/server.h"
#include "support/engine.h"
#include "vm/prog.h"

namespace {

constexpr const char* PROGRAM = R"(
    include "defs/server.zc";
    fn StartFrame() {}
    fn SetNewParms() {}
    fn Slab(frame: float) { var e = spawn(); setmodel(e, "*1"); e.frame = frame; }
    fn worldspawn() { Slab(300); Slab(44); }
)";

constexpr const char* MAP = R"(
    room -256 -256 0  256 256 192  wall
    model slab
        box -64 -64 -16  64 64 0  slab
    end
)";

class Baselines : public test::client_test_t {
protected:
    void SetUp() override
    {
        static const bool started = (PRVM_Init(), World_Init(), SV_Init(), true);
        ASSERT_TRUE(started);
        client_test_t::SetUp();
        const zorvac::result_t program = zorvac::Compile({{"test.zc", PROGRAM}}, {test::SourcePath("sample/scripts")});
        ASSERT_TRUE(program.ok()) << program.ErrorText();
        game->write_bytes("progs.dat", program.program);
        game->write_bytes("maps/slabs.bsp", tools::BuildZ1BSP(MAP).bsp);
        Cvar_SetQuick(net_address, "127.0.0.1");
        Cvar_SetValueQuick(sv_netport, static_cast<float>(test::FreePort()));
        SV_SetMaxClients(1);
    }

    void TearDown() override
    {
        Host_ShutdownServer();
        Cvar_SetQuick(sv_protocolname, sv_protocolname.default_string);
        client_test_t::TearDown();
    }

    // What the server sends of the entity in a frame of fast updates.
    static std::string FastUpdate(int number)
    {
        const sv_vm_scope_t scope;
        send_entity_t sent;
        EXPECT_TRUE(SV_BuildEntityState(SV_Edict(number), sent));
        const entity_state_t* states[] = {&sent.state};
        fixed_buffer_t<256> out;
        const entity_frame_t frame = {
            .states = states,
            .maxsize = out.maxsize,
            .entity_slots = number + 1,
            .baseline = [](int n) -> const entity_state_t& { return sv.baselines[n]; },
        };
        EntityFrameZorva_WriteFrame(out, sv.protocol, frame);
        return std::string(AsText(out.bytes()));
    }
};

// Under the three protocols whose baselines carry a frame in one byte, a frame of 256 or more must come in the fast
// updates though it never changes; a frame that is the same low byte alone must not be turned into it.
TEST_F(Baselines, AnEntityShowsItsSpawnFrameInEveryProtocolOfFastUpdates)
{
    for (const protocolversion_t p : {PROTOCOL_ZORVA, PROTOCOL_ZORVAKV, PROTOCOL_MORVENAMOVIE, PROTOCOL_MORVENABJP,
                                      PROTOCOL_MORVENABJP2, PROTOCOL_MORVENABJP3}) {
        const char* name = Protocol_NameForEnum(p);
        Cvar_SetQuick(sv_protocolname, name);
        ASSERT_TRUE(SpawnServer("slabs")) << name;
        ASSERT_EQ(sv.protocol, p);
        protocol = p;
        CL_ClearState();
        enter_level(1);
        ASSERT_EQ(parse(AsText(sv.signon.bytes())), "") << name;
        ASSERT_EQ(parse(FastUpdate(2) + FastUpdate(3)), "") << name;
        EXPECT_EQ(cl.entities[2].current_state.frame, 300) << name;
        EXPECT_EQ(cl.entities[3].current_state.frame, 44) << name;
        EXPECT_EQ(cl.entities[2].current_state.modelindex, 2) << name;
    }
}

} // namespace
