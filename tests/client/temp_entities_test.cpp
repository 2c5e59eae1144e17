#include "client/parse/temp_entities.h"

#include "client/client.h"
#include "client/world/effects.h"
#include "core/message.h"
#include "models/model.h"
#include "net/protocol/opcodes.h"
#include "support/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

class TempEntities : public testing::Test {
protected:
    TempEntities()
    {
        test::StartCore();
        CL_Effects_Clear();
        cl = {};
        cl_static.protocol = PROTOCOL_KV7;
        cl.model_bolt = &bolt;
        cl.model_beam = &beam;
    }

    // Parses what `write` puts after the type byte.
    template <typename Write>
    void Parse(int type, Write write)
    {
        fixed_buffer_t<256> message;
        MSG_WriteByte(message, type);
        write(message);
        msg_reader_t in = MSG_BeginReading(message.bytes());
        CL_ParseTempEntity(in);
        EXPECT_TRUE(in.at_end());
    }

    void ParseBeam(int type, int entity, const vec3_t& start, const vec3_t& end)
    {
        Parse(type, [&](sz_buffer_t& out) {
            MSG_WriteShort(out, entity);
            MSG_WriteVector(out, start, cl_static.protocol);
            MSG_WriteVector(out, end, cl_static.protocol);
        });
    }

    model_t bolt, beam;
};

TEST_F(TempEntities, UnknownTypesAreErrors)
{
    const struct {
        protocolversion_t protocol;
        std::string message;
        const char* error;
    } cases[] = {
        {PROTOCOL_KV7, "\x0E", "CL_ParseTempEntity: bad type 14 (hex 0E)"},
        {PROTOCOL_KV7, "\x50", "CL_ParseTempEntity: bad type 80 (hex 50)"},
        {PROTOCOL_KV7, "\x3C", "CL_ParseTempEntity: bad type 60 (hex 3C)"},
        {PROTOCOL_KV7, "", "CL_ParseTempEntity: bad type -1 (hex FFFFFFFF)"},
        {PROTOCOL_ZW, "\x0E", "CL_ParseTempEntity: bad type 14 (hex 0E)"},
        {PROTOCOL_ZW, "\x10", "CL_ParseTempEntity: bad type 16 (hex 10)"},
    };
    for (const auto& c : cases) {
        cl_static.protocol = c.protocol;
        msg_reader_t in = MSG_BeginReading(AsBytes(c.message));
        EXPECT_EQ(test::HostErrorOf([&] { CL_ParseTempEntity(in); }), c.error);
    }
}

TEST_F(TempEntities, BeamsOfOneEntityShareASlot)
{
    cl.mtime[0] = 7;
    ParseBeam(TE_LIGHTNING1, 5, {1, 2, 3}, {4, 5, 6});
    ParseBeam(TE_LIGHTNING1, 5, {1, 2, 3}, {40, 50, 60});
    ASSERT_EQ(CL_Beams().size(), 1u);
    const beam_t& first = CL_Beams()[0];
    EXPECT_EQ(first.entity, 5);
    EXPECT_TRUE(first.lightning);
    EXPECT_EQ(first.model, &bolt);
    EXPECT_EQ(first.end, (vec3_t{40, 50, 60})) << "the newer replaces the older";
    EXPECT_FLOAT_EQ(first.endtime, 7.2f);

    ParseBeam(TE_BEAM, 0, {}, {1, 0, 0});
    ParseBeam(TE_BEAM, 0, {}, {2, 0, 0});
    ASSERT_EQ(CL_Beams().size(), 3u) << "entity 0 never shares";
    EXPECT_FALSE(CL_Beams()[2].lightning);
    EXPECT_EQ(CL_Beams()[2].model, &beam);

    EXPECT_THAT(test::Printed([&] {
                    ParseBeam(TE_BEAM, 40000, {}, {3, 0, 0});
                }),
                HasSubstr("CL_ParseBeam: invalid entity number 40000"));
    EXPECT_EQ(CL_Beams().back().entity, 0);
}

TEST_F(TempEntities, FullBeamListDropsTheBeam)
{
    for (int i = 0; i < 256; i++)
        CL_NewBeam(0, {}, {1, 0, 0}, &beam, false);
    EXPECT_THAT(test::Printed([&] { CL_NewBeam(0, {}, {1, 0, 0}, &beam, false); }), HasSubstr("beam list overflow!"));
    EXPECT_EQ(CL_Beams().size(), 256u);
}

TEST_F(TempEntities, CustomFlashFadesOverItsLifetime)
{
    cl.time = 10;
    Parse(TE_CUSTOMFLASH, [](sz_buffer_t& out) {
        MSG_WriteVector(out, {5, 6, 7}, cl_static.protocol);
        for (int value : {0, 255, 255, 0, 127})
            MSG_WriteByte(out, value);
    });
    ASSERT_EQ(CL_LightFlashes().size(), 1u);
    EXPECT_EQ(CL_LightFlashes()[0].radius, 8) << "(0 + 1) * 8";
    EXPECT_EQ(CL_LightFlashes()[0].origin, (vec3_t{5, 6, 7}));

    cl.time = 10.5; // a lifetime of 1 second, and a decay of 8 units a second
    CL_RelinkLightFlashes();
    ASSERT_EQ(CL_LightFlashes().size(), 1u);
    EXPECT_FLOAT_EQ(CL_LightFlashes()[0].radius, 4);
    EXPECT_FLOAT_EQ(CL_LightFlashes()[0].color.x, 1) << "2, at half brightness";
    EXPECT_FLOAT_EQ(CL_LightFlashes()[0].color.z, 127 * 2 / 255.0f * 0.5f);

    cl.time = 11;
    CL_RelinkLightFlashes();
    EXPECT_TRUE(CL_LightFlashes().empty());
}

TEST_F(TempEntities, ExplosionWithoutColoursMakesNoLight)
{
    Parse(TE_EXPLOSION2, [](sz_buffer_t& out) {
        MSG_WriteVector(out, {}, cl_static.protocol);
        MSG_WriteByte(out, 200);
        MSG_WriteByte(out, 0);
    });
    EXPECT_TRUE(CL_LightFlashes().empty());
}

} // namespace
