#include "fixture.h"

#include "net/browser/list.h"
#include "net/browser/masters.h"
#include "net/browser/query.h"
#include "net/protocol/limits.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using test::Connectionless;
using test::Console;
using test::FromHex;

// The search of the local network asks the default server port of this machine too, where a server that some other
// program runs would answer. The test holds that port while it runs, so that nothing else can.
class lan_port_hold_t {
public:
    lan_port_hold_t() : socket_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(DEFAULT_SERVER_PORT);
        held = socket_fd >= 0 && bind(socket_fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    }
    ~lan_port_hold_t() { close(socket_fd); }
    lan_port_hold_t(const lan_port_hold_t&) = delete;
    lan_port_hold_t& operator=(const lan_port_hold_t&) = delete;

    int socket_fd;
    bool held = false;
};

class Browser : public test::net_test_t {
protected:
    test::udp_peer_t master, server;

    void SetUp() override
    {
        net_test_t::SetUp();
        serverlist = {};
        NetConn_UpdateFavorites();
        NetConn_UpdateSockets();
        Console("sv_master1 " + master.name());
    }

    static void Frame(double seconds)
    {
        host_realtime += seconds;
        NetConn_ReadPackets(net_side_t::client, [](net_packet_t& packet) {
            if (const auto text = packet.connectionless_text())
                ServerList_ParseReply(packet.from, *text);
        });
        ServerList_Frame(seconds);
    }

    std::string ServerEntry() const { return FromHex(COM_Format("7f 00 00 01 %04x", server.address.port)); }

    static void Answer(int host, const std::string& info)
    {
        ServerList_ParseReply({vqnetaddresstype_t::ipv4, {10, 0, 0, static_cast<uint8_t>(host)}, 26000},
                              "infoResponse\n\\protocol\\3\\sv_maxclients\\8" + info);
    }

    static std::string ShownNames()
    {
        std::string names;
        for (int position = 0; const serverlist_entry_t* entry = serverlist.shown(position); position++)
            names += entry->info.name.view();
        return names;
    }
};

TEST_F(Browser, ListsAServerNamedByTheMaster)
{
    const lan_port_hold_t lan_port;
    if (!lan_port.held)
        GTEST_SKIP() << "another program holds the default server port, and would answer the local search";
    Console("net_slist");
    EXPECT_EQ(master.receive(), Connectionless("getservers Grimhollow-Zorva 3 empty full"));
    server.from = master.from;
    server.reply(Connectionless("getserversResponse\\" + FromHex("09 09 09 09 00 01")));
    master.reply(Connectionless("getserversResponse\\" + FromHex("ff ff ff ff 00 01 5c 01 02 03 04 00 00 5c") +
                                ServerEntry() + FromHex("5c 45 4f 54 00 00 00")));
    Frame(0.1);
    ASSERT_EQ(serverlist.cache.size(), 1u);

    Frame(3.1);
    EXPECT_EQ(server.receive(), Connectionless("getstatus"));
    server.reply(Connectionless("statusResponse\n\\gamename\\G\\modname\\m\\sv_maxclients\\8\\clients\\3\\bots\\1"
                                "\\mapname\\start\\hostname\\Keep\\protocol\\3\n5 20 \"ann\"\n"));
    Frame(0.05);
    ASSERT_EQ(ShownNames(), "Keep");
    const serverlist_entry_t& entry = *serverlist.shown(0);
    EXPECT_THAT(entry.line1.c_str(), testing::StartsWith("^7   50^7 ^3  3^7/  8 Keep  "));
    EXPECT_EQ(entry.info.text(ServerList_FieldForKey("players")), "5 20 \"ann\"\n");
    EXPECT_EQ(entry.info.number(ServerList_FieldForKey("freeslots")), 5);
    EXPECT_EQ(ServerList_GetPlayerStatistics().players, 2);

    // A refresh that goes unanswered three times takes it off the list.
    Console("net_refresh");
    std::string queries;
    for (int frame = 0; frame < 5; frame++) {
        Frame(4.1);
        queries += server.receive().empty() ? '-' : 'q';
    }
    EXPECT_EQ(queries, "qqq--");
    EXPECT_EQ(ShownNames(), "");
}

TEST_F(Browser, AMasterThatKeepsSendingItsListHoldsBackTheQueriesOnlyForAWhile)
{
    Console("net_slist");
    EXPECT_NE(master.receive(), "");
    const std::string list = Connectionless("getserversResponse\\" + ServerEntry());
    const auto asked = [&] {
        return std::any_of(serverlist.cache.begin(), serverlist.cache.end(), [&](const serverlist_entry_t& entry) {
            return entry.info.cname == server.name() && entry.query_count > 0;
        });
    };
    const double start = host_realtime;
    for (int frame = 0; frame < 200 && !asked(); frame++) {
        master.reply(list);
        Frame(0.1);
    }
    EXPECT_NEAR(host_realtime - start, 10, 0.15) << "the server is asked ten seconds after the query began";
    EXPECT_EQ(server.receive(), Connectionless("getstatus"));
}

// So a master that sends a full list again costs no search of the cache for each of its servers.
TEST_F(Browser, AFullCacheRefusesEveryAddress)
{
    for (size_t i = 0; i < SERVERLIST_TOTALSIZE; i++)
        ASSERT_TRUE(ServerList_Add(PROTOCOL_KV7, COM_Format("10.0.%zu.%zu:26000", i / 256, i % 256), false));
    EXPECT_FALSE(ServerList_Add(PROTOCOL_KV7, "10.0.0.0:26000", false));
    EXPECT_EQ(serverlist.cache.size(), SERVERLIST_TOTALSIZE);
}

TEST_F(Browser, AQueryReadsAFewCachesWorthOfListedServers)
{
    Console("net_slist");
    std::string repeated;
    for (size_t i = 0; i < 8 * SERVERLIST_TOTALSIZE - 1; i++)
        repeated += FromHex("5c 0a 00 00 01 65 90");
    ServerList_ParseReply(master.address, "getserversResponse" + repeated);
    ServerList_ParseReply(master.address, "getserversResponse" + FromHex("5c 0a 00 00 02 65 90 5c 0a 00 00 03 65 90"));
    ASSERT_EQ(serverlist.cache.size(), 2u);
    EXPECT_EQ(serverlist.cache[1].info.cname, "10.0.0.2:26000");

    Console("net_slist");
    ServerList_ParseReply(master.address, "getserversResponse" + FromHex("5c 0a 00 00 03 65 90"));
    EXPECT_EQ(serverlist.cache.size(), 1u) << "a new query reads lists again";
}

TEST_F(Browser, AsksFavouritesWithoutAnyMaster)
{
    Console("sv_master1 \"\"; net_slist_favorites " + server.name());
    NetConn_UpdateFavorites();
    EXPECT_THAT(Console("net_slist"), testing::Not(testing::HasSubstr("no suitable network sockets")));
    Frame(0.1);
    EXPECT_EQ(server.receive(), Connectionless("getstatus"));

    NetConn_CloseClientPorts();
    EXPECT_THAT(Console("net_slist"), testing::HasSubstr("no suitable network sockets"));
}

TEST_F(Browser, ListsZWServers)
{
    const std::string name = master.name();
    zw_master_names[0] = name;
    Console("net_slistzw");
    zw_master_names[0] = "";
    EXPECT_EQ(master.receive(), FromHex("63 0a 00"));
    master.reply(Connectionless("d\n" + ServerEntry() + FromHex("01 02 03 04 00 00 01 02 03 04 00 01")));
    Frame(0.1);
    Frame(3.1);
    EXPECT_EQ(server.receive(), Connectionless("status\n"));
    server.reply(Connectionless("n\\hostname\\W\\maxclients\\4\nann\nbob\n"));
    Frame(0.1);
    ASSERT_EQ(serverlist.cache.size(), 1u);
    EXPECT_EQ(ShownNames(), "W");
    EXPECT_EQ(serverlist.cache[0].info.numhumans, 2);
}

TEST_F(Browser, ListsOnlyAddressesOfASingleServer)
{
    Console("net_slist");
    const std::string nobody = "e0 00 00 01 69 78 5c ef ff ff fa 07 6c 5c f0 00 00 01 00 01 5c 00 00 00 00 65 90 "
                               "5c 00 01 02 03 00 05";
    ServerList_ParseReply(master.address, "getserversResponse\\" + FromHex(nobody + " 5c 0a 00 00 01 65 90"));
    ASSERT_EQ(serverlist.cache.size(), 1u);
    EXPECT_EQ(serverlist.cache[0].info.cname, "10.0.0.1:26000");

    const std::string name = master.name(); // the list holds no copy
    zw_master_names[0] = name;
    Console("net_slistzw");
    zw_master_names[0] = "";
    ServerList_ParseReply(master.address, "d\n" + FromHex("e0 00 00 01 69 78 00 00 00 00 65 90 0a 00 00 02 6b 6c "
                                                          "ff ff ff ff 65 90 0a 00 00 03 65 90"));
    ASSERT_EQ(serverlist.cache.size(), 1u);
    EXPECT_EQ(serverlist.cache[0].info.cname, "10.0.0.2:27500");
}

TEST_F(Browser, ShowsNoCountBelowZero)
{
    const struct {
        const char* info;
        int players, slots, humans;
        const char* line1;
    } cases[] = {
        {"\\clients\\-4\\sv_maxclients\\8", 0, 8, 0, "^7    0^7 ^1  0^7/  8 a "},
        {"\\clients\\3\\sv_maxclients\\-1", 3, 0, 3, "^7    0^7 ^1  3^7/  0 a "},
        {"\\clients\\2\\bots\\9\\sv_maxclients\\8", 2, 8, 0, "^7    0^7 ^1  2^7/  8 a "},
        {"\\clients\\99\\sv_maxclients\\8", 99, 8, 99, "^7    0^7 ^1 99^7/  8 a "},
    };
    for (const auto& c : cases) {
        serverlist = {};
        ServerList_ParseReply({vqnetaddresstype_t::ipv4, {10, 0, 0, 1}, 26000},
                              std::string("infoResponse\n\\hostname\\a") + c.info);
        ASSERT_EQ(serverlist.cache.size(), 1u);
        const serverlist_entry_t& entry = serverlist.cache[0];
        EXPECT_EQ(entry.info.numplayers, c.players) << c.info;
        EXPECT_EQ(entry.info.maxplayers, c.slots) << c.info;
        EXPECT_EQ(entry.info.numhumans, c.humans) << c.info;
        EXPECT_THAT(entry.line1.c_str(), testing::StartsWith(c.line1)) << c.info;
    }
}

// A late answer to an earlier try, or a flood from one address, is still one server that answered.
TEST_F(Browser, CountsAServerOnceHoweverOftenItAnswers)
{
    for (int reply = 0; reply < 50; reply++) {
        Answer(1, COM_Format("\\hostname\\flood%d", reply));
        host_realtime += 0.01;
    }
    Answer(2, "\\hostname\\quiet");
    EXPECT_EQ(serverlist.server_queries, 2);
    EXPECT_EQ(serverlist.server_replies, 2);
    EXPECT_EQ(ShownNames(), "quietflood49");
    EXPECT_EQ(serverlist.cache[0].info.ping, 0) << "the first answer came at once";
}

TEST_F(Browser, SortsAndFilters)
{
    Console("net_slist_favorites 10.0.0.2");
    NetConn_UpdateFavorites();
    Answer(1, "\\hostname\\B\\clients\\5\\mapname\\^1CTF^7one");
    Answer(2, "\\hostname\\a\\clients\\8\\mapname\\dm");
    Answer(3, "\\hostname\\C\\clients\\2\\mapname\\xctf");
    EXPECT_EQ(serverlist.server_replies, 3);
    EXPECT_EQ(serverlist.server_queries, 3) << "an answer to the local search was asked for by the broadcast";
    const auto shown = [](int field, int flags) {
        serverlist.sortbyfield = field;
        serverlist.sortflags = flags;
        ServerList_RebuildViewList();
        return ShownNames();
    };
    EXPECT_EQ(shown(SLIF_NAME, 0), "CBa");
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, SLSF_DESCENDING), "aBC");
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, SLSF_FAVORITES_FIRST), "aCB");
    EXPECT_EQ(shown(99, 0), "BaC");

    serverlist_mask_t& all = serverlist.and_masks[0];
    all.active = all.info.set_text(SLIF_MAP, "cTf");
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, 0), "CB");
    all.operators[SLIF_MAP] = SLMO_NOTSTARTSWITH;
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, 0), "Ca");
    serverlist_mask_t& any = serverlist.or_masks[0];
    any.active = any.info.set_number(SLIF_NUMPLAYERS, 5);
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, 0), "a");
}

TEST_F(Browser, HidesOtherVersionsAndStandsStillWhilePaused)
{
    Console("gameversion 2; gameversion_min 3; gameversion_max 1; net_slist_pause 1");
    Frame(0);
    for (int version = 0; version < 5; version++)
        Answer(version, COM_Format("\\hostname\\%d\\gameversion\\%d", version, version));
    EXPECT_EQ(ShownNames(), "");
    Console("net_slist_pause 0");
    Frame(0);
    EXPECT_EQ(ShownNames(), "321");
}

TEST_F(Browser, HeartbeatsComeFromPublicMultiplayerServers)
{
    Console("sv_heartbeatperiod 500; port " + std::to_string(server.address.port));
    NetConn_OpenServerPorts(true);
    const auto beat = [&](double wait, heartbeat_t priority, int slots) {
        host_realtime += wait;
        NetConn_Heartbeat(priority, slots);
        return master.receive();
    };
    const std::string heartbeat = Connectionless("heartbeat Grimhollow\n");
    EXPECT_EQ(beat(0, heartbeat_t::now, 8), "");
    Console("sv_public 1");
    EXPECT_EQ(beat(0, heartbeat_t::now, 1), "");
    EXPECT_EQ(beat(0, heartbeat_t::now, 8), heartbeat);
    EXPECT_EQ(beat(269, heartbeat_t::when_due, 8), "");
    EXPECT_EQ(beat(2, heartbeat_t::when_due, 8), heartbeat);
    EXPECT_EQ(beat(1, heartbeat_t::soon, 8), "");
    EXPECT_EQ(beat(31, heartbeat_t::when_due, 8), heartbeat);
}

} // namespace
