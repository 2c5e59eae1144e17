/*
 * Drives the server browser through console commands and replies, then checks the global server
 * list, the datagrams sent and the text printed. Two UDP peers on the loopback address play a
 * master and a game server: a frame moves the clock, reads what they sent into the list, and then
 * lets the list do its timed work, such as sending queries. Many tests skip the sockets and hand a
 * reply straight to the parser under an invented address. The list is shared by all of them, so
 * the fixture empties it before each test, and tests add to host_realtime instead of waiting.
 */
#include "fixture.h"

#include "core/cmd.h"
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
    // If socket() fails, socket_fd is -1, the && below skips bind, and held is false, so the test
    // that needs the port can skip itself instead of failing.
    lan_port_hold_t() : socket_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        // The zeroed address is INADDR_ANY, so the bind claims the port on every IPv4 interface,
        // loopback included.
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(DEFAULT_SERVER_PORT);
        held = socket_fd >= 0 && bind(socket_fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    }
    ~lan_port_hold_t() { close(socket_fd); }
    // A copy would close the same descriptor twice, the second time perhaps after its number had
    // been given to another socket.
    lan_port_hold_t(const lan_port_hold_t&) = delete;
    lan_port_hold_t& operator=(const lan_port_hold_t&) = delete;

    int socket_fd;
    bool held = false;
};

class Browser : public test::net_test_t {
protected:
    test::udp_peer_t master, server;

    // The list is a global that outlives a test, so it is emptied here, and the favourites are
    // read again from their setting. Naming the peer in sv_master1 is what makes a plain net_slist
    // reach it.
    void SetUp() override
    {
        net_test_t::SetUp();
        serverlist = {};
        NetConn_UpdateFavorites();
        NetConn_UpdateSockets();
        Console("sv_master1 " + master.name());
    }

    // The clock moves before the packets are read, so a reply sent between two frames counts as
    // having taken the whole step: a query in one frame and its reply in the next Frame(0.05) give
    // a ping of 50. Packets without connectionless text are passed over.
    static void Frame(double seconds)
    {
        host_realtime += seconds;
        NetConn_ReadPackets(net_side_t::client, [](net_packet_t& packet) {
            if (const auto text = packet.connectionless_text())
                ServerList_ParseReply(packet.from, *text);
            return true;
        });
        ServerList_Frame(seconds);
    }

    std::string ServerEntry() const { return FromHex(COM_Format("7f 00 00 01 %04x", server.address.port)); }

    // Goes straight to the parser, with no socket and no frame. The info must begin with a
    // backslash, since it is appended to a finished pair. Of a repeated key the first value
    // counts, so it cannot override the protocol or sv_maxclients given here.
    static void Answer(int host, const std::string& info)
    {
        ServerList_ParseReply({vqnetaddresstype_t::ipv4, {10, 0, 0, static_cast<uint8_t>(host)}, 26000},
                              "infoResponse\n\\protocol\\3\\sv_maxclients\\8" + info);
    }

    // Joins the names in the order shown, with nothing between them, so one string checks both
    // which servers are visible and how they are sorted. The loop ends at the first position that
    // has no entry.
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
    // The server peer has received nothing yet, so it borrows the browser's address from the
    // master peer. Its list comes from an address that is no master, and must add nothing to the
    // cache.
    server.from = master.from;
    server.reply(Connectionless("getserversResponse\\" + FromHex("09 09 09 09 00 01")));
    // Only the server's own entry may be kept: the broadcast address, the entry with port 0 and
    // the closing entry are passed over, and the entries after the first two are still read.
    master.reply(Connectionless("getserversResponse\\" + FromHex("ff ff ff ff 00 01 5c 01 02 03 04 00 00 5c") +
                                ServerEntry() + FromHex("5c 45 4f 54 00 00 00")));
    Frame(0.1);
    ASSERT_EQ(serverlist.cache.size(), 1u);

    // Queries wait while lists may still be coming in; 3.1 seconds without another list are enough
    // for them to go out.
    Frame(3.1);
    EXPECT_EQ(server.receive(), Connectionless("getstatus"));
    // 3 clients of which 1 is a bot make 2 human players, and 8 slots less 3 clients leave 5 free.
    // The line after the keys is the player list.
    server.reply(Connectionless("statusResponse\n\\gamename\\G\\modname\\m\\sv_maxclients\\8\\clients\\3\\bots\\1"
                                "\\mapname\\start\\hostname\\Keep\\protocol\\3\n5 20 \"ann\"\n"));
    Frame(0.05);
    ASSERT_EQ(ShownNames(), "Keep");
    const serverlist_entry_t& entry = *serverlist.shown(0);
    // The 50 is the ping, from the 0.05 seconds between the query and its reply; 3 and 8 are
    // clients and slots, bots included.
    EXPECT_THAT(entry.line1.c_str(), testing::StartsWith("^7   50^7 ^3  3^7/  8 Keep  "));
    EXPECT_EQ(entry.info.text(ServerList_FieldForKey("players")), "5 20 \"ann\"\n");
    EXPECT_EQ(entry.info.number(ServerList_FieldForKey("freeslots")), 5);
    EXPECT_EQ(ServerList_GetPlayerStatistics().players, 2);

    // A refresh that goes unanswered three times takes it off the list.
    Console("net_refresh");
    // Each frame of 4.1 seconds is long enough for one more try, so the string holds one letter a
    // frame: three queries, then silence.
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
    // Looks at the entry's query count and not at the socket, so the loop stops in the very frame
    // of the first query and leaves the datagram for the check at the end.
    const auto asked = [&] {
        return std::any_of(serverlist.cache.begin(), serverlist.cache.end(), [&](const serverlist_entry_t& entry) {
            return entry.info.cname == server.name() && entry.query_count > 0;
        });
    };
    const double start = host_realtime;
    // The master sends its list again every 0.1 seconds. The limit of 200 frames, 20 seconds, ends
    // the loop even if the server is never asked.
    for (int frame = 0; frame < 200 && !asked(); frame++) {
        master.reply(list);
        Frame(0.1);
    }
    // Time moves in steps of 0.1, so the query may come one frame late; 0.15 allows for that step
    // and for rounding.
    EXPECT_NEAR(host_realtime - start, 10, 0.15) << "the server is asked ten seconds after the query began";
    EXPECT_EQ(server.receive(), Connectionless("getstatus"));
}

// A long list comes in many datagrams; the menu shows "replied/asked masters".
TEST_F(Browser, AMasterThatSplitsItsListCountsAsOneAnswer)
{
    Console("sv_master2 " + master.name() + "; net_slist");
    EXPECT_NE(master.receive(), "");
    const std::string list = Connectionless("getserversResponse\\" + ServerEntry());
    for (int part = 0; part < 3; part++) {
        master.reply(list);
        Frame(0.1);
    }
    EXPECT_EQ(serverlist.master_queries, 2) << "one master in two settings is asked twice";
    // Three datagrams came, but the count stops at 2, the number of queries, and does not reach 3.
    EXPECT_EQ(serverlist.master_replies, 2);

    Console("sv_master2 \"\"; net_refresh");
    EXPECT_NE(master.receive(), "");
    // Here both parts arrive within a single frame, where the loop above spread them over several.
    master.reply(list);
    master.reply(list);
    Frame(0.1);
    EXPECT_EQ(serverlist.master_queries, 1);
    EXPECT_EQ(serverlist.master_replies, 1);
    EXPECT_EQ(serverlist.cache.size(), 1u);
}

// So a master that sends a full list again costs no search of the cache for each of its servers.
TEST_F(Browser, AFullCacheRefusesEveryAddress)
{
    for (size_t i = 0; i < SERVERLIST_TOTALSIZE; i++)
        ASSERT_TRUE(ServerList_Add(PROTOCOL_KV7, COM_Format("10.0.%zu.%zu:26000", i / 256, i % 256), false));
    // This is the address added at i = 0, so a full cache refuses even a server it already holds.
    EXPECT_FALSE(ServerList_Add(PROTOCOL_KV7, "10.0.0.0:26000", false));
    EXPECT_EQ(serverlist.cache.size(), SERVERLIST_TOTALSIZE);
}

TEST_F(Browser, AQueryReadsAFewCachesWorthOfListedServers)
{
    Console("net_slist");
    std::string repeated;
    // One entry is seven bytes: a backslash, four of address and two of port, where 65 90 is
    // 26000.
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
    // A changed setting takes effect only when the favourites are read again.
    NetConn_UpdateFavorites();
    EXPECT_THAT(Console("net_slist"), testing::Not(testing::HasSubstr("no suitable network sockets")));
    // With no master whose list could still come, a tenth of a second is enough, unlike the 3.1
    // seconds needed after a list.
    Frame(0.1);
    EXPECT_EQ(server.receive(), Connectionless("getstatus"));

    NetConn_CloseClientPorts();
    EXPECT_THAT(Console("net_slist"), testing::HasSubstr("no suitable network sockets"));
}

// A server's lines cannot choose whom the player's browser asks, nor where the player's own games announce themselves.
TEST_F(Browser, TheServersTextCannotChooseWhomTheBrowserAsks)
{
    const std::string printed = test::Printed([] {
        Cbuf_AddServerText("net_slist_favorites 10.9.9.9:1\nsv_master2 10.9.9.9\nset sv_masterextra1 10.9.9.9\n");
        Cbuf_Execute();
    });
    for (const char* name : {"net_slist_favorites", "sv_master2", "sv_masterextra1"})
        EXPECT_THAT(printed, testing::HasSubstr(std::string(name) + " is not for the server to set")) << name;
    // Reading the setting again shows that it was left alone, and not merely that the list was not
    // yet updated.
    NetConn_UpdateFavorites();
    EXPECT_TRUE(ServerList_Favorites().empty());
    const std::vector<vqnetaddress_t> masters = NetConn_MasterAddresses();
    EXPECT_EQ(masters, std::vector<vqnetaddress_t>{master.address});
}

// Nor how often it asks them: its players' browsers would ask every server they know, over and over, as fast as
// they draw frames.
TEST_F(Browser, TheServersTextCannotHaveTheBrowserAskWithoutPause)
{
    Console("net_slist_favorites " + server.name());
    NetConn_UpdateFavorites();
    const std::string printed = test::Printed([] {
        Cbuf_AddServerText("net_slist_timeout 0\nnet_slist_maxtries 1000000\nnet_slist_queriespersecond 100000\n"
                           "net_slist_queriesperframe 1000\n");
        Cbuf_Execute();
    });
    for (const char* name :
         {"net_slist_timeout", "net_slist_maxtries", "net_slist_queriespersecond", "net_slist_queriesperframe"})
        EXPECT_THAT(printed, testing::HasSubstr(std::string(name) + " is not for the server to set")) << name;

    // The 20 frames cover 0.2 seconds. With a timeout of 0 and the larger limits, the one
    // favourite could be asked again in frame after frame.
    Console("net_slist");
    for (int frame = 0; frame < 20; frame++)
        Frame(0.01);
    EXPECT_EQ(server.receive(), Connectionless("getstatus"));
    EXPECT_EQ(server.receive(), "") << "asked again before its time";
}

TEST_F(Browser, ListsZWServers)
{
    const std::string name = master.name();
    // The array does not copy the text, so name must live as long as it is set here. It is put
    // back before the string goes away, or a later test would read freed memory.
    zw_master_names[0] = name;
    Console("net_slistzw");
    zw_master_names[0] = "";
    EXPECT_EQ(master.receive(), FromHex("63 0a 00"));
    // This list has no separators, just six bytes an entry. The entry with port 0 ends it: the one
    // behind it has a usable port and still does not reach the cache.
    master.reply(Connectionless("d\n" + ServerEntry() + FromHex("01 02 03 04 00 00 01 02 03 04 00 01")));
    Frame(0.1);
    Frame(3.1);
    EXPECT_EQ(server.receive(), Connectionless("status\n"));
    // This reply has no clients key, so the players are counted from the lines after the first:
    // ann and bob make 2.
    server.reply(Connectionless("n\\hostname\\W\\maxclients\\4\nann\nbob\n"));
    Frame(0.1);
    ASSERT_EQ(serverlist.cache.size(), 1u);
    EXPECT_EQ(ShownNames(), "W");
    EXPECT_EQ(serverlist.cache[0].info.numhumans, 2);
}

TEST_F(Browser, ListsOnlyAddressesOfASingleServer)
{
    Console("net_slist");
    // Multicast addresses (first byte 224 to 239), a reserved one (240) and two whose first byte
    // is 0. The single valid server comes last, which shows that the others are skipped and do not
    // end the list.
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

// Negative counts become 0, but a count above the slots stays: 99 of 8 is shown as it was sent. In
// the third row 2 clients less 9 bots would be -7 humans, which is held at 0, while the line still
// shows the 2 clients.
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

// Whatever a server puts into its reply, the entry holds what its keys say and nothing of the reply before it.
TEST_F(Browser, ReadsWhatTheKeysOfAReplySay)
{
    const std::string long_name(300, 'h');
    const std::string long_players = std::string(2000, 'p') + "\n";
    // Numbers are read as far as their digits go: "3x" is 3, "0x10" is 0, " 7" is 7, and
    // 99999999999 stops at 2147483647. A missing bots or protocol key leaves -1 in an infoResponse
    // or statusResponse, the other numbers 0. Texts are cut to 127 characters for the name, 31 for
    // the map and 1399 for the players. A zero byte ends the reply, and only a statusResponse
    // fills the player text.
    const struct {
        std::string reply;
        std::string name, map, players;
        int numplayers, maxplayers, numbots, protocol, gameversion;
    } cases[] = {
        {"infoResponse\n\\hostname\\a", "a", "", "", 0, 0, -1, -1, 0},
        {"infoResponse\n\\hostname\\first\\hostname\\second\\clients\\2\\clients\\5", "first", "", "", 2, 0, -1, -1, 0},
        {"infoResponse\n\\clients\\3x\\sv_maxclients\\0x10\\bots\\-\\protocol\\ 7\\gameversion\\99999999999", "", "",
         "", 3, 0, 0, 7, 2147483647},
        {"infoResponse\n\\hostname", "", "", "", 0, 0, -1, -1, 0},
        {"infoResponse\nhostname\\a\\mapname\\b", "", "", "", 0, 0, -1, -1, 0},
        {"infoResponse\n\\hostname\\a\n5 20 \"ann\"\n", "a", "", "", 0, 0, -1, -1, 0},
        {"infoResponse\n\\hostname\\" + long_name + "\\mapname\\" + long_name, long_name.substr(0, 127),
         long_name.substr(0, 31), "", 0, 0, -1, -1, 0},
        {"statusResponse\n\\hostname\\a\\clients\\1\n" + long_players, "a", "", long_players.substr(0, 1399), 1, 0, -1,
         -1, 0},
        {"statusResponse\n\\hostname\\a", "a", "", "", 0, 0, -1, -1, 0},
        {std::string("statusResponse\n\\hostname\\a") + '\0' + "\\mapname\\b\n1 2 \"x\"\n", "a", "", "", 0, 0, -1, -1,
         0},
        {"n\\hostname\\W\\maxclients\\4\nann\nbob\n", "W", "", "", 2, 4, -1, 0, 0},
    };
    const vqnetaddress_t from = {vqnetaddresstype_t::ipv4, {10, 0, 0, 1}, 26000};
    for (const auto& c : cases) {
        // Each reply replaces one that said everything.
        ServerList_ParseReply(from, "statusResponse\n\\hostname\\old\\mapname\\old\\clients\\4\\sv_maxclients\\"
                                    "9\\bots\\1\\protocol\\3\\gameversion\\2\\zcstatus\\z\n1 2 \"old\"\n");
        ASSERT_TRUE(ServerList_ParseReply(from, c.reply)) << c.reply;
        ASSERT_EQ(serverlist.cache.size(), 1u);
        const serverlist_info_t& info = serverlist.cache[0].info;
        EXPECT_EQ(info.name.view(), c.name) << c.reply;
        EXPECT_EQ(info.map.view(), c.map) << c.reply;
        // Only the reply before gave this key, so any text here would be left over from it.
        EXPECT_EQ(info.zcstatus.view(), "") << c.reply;
        EXPECT_EQ(info.players.view(), c.players) << c.reply;
        EXPECT_EQ(info.numplayers, c.numplayers) << c.reply;
        EXPECT_EQ(info.maxplayers, c.maxplayers) << c.reply;
        EXPECT_EQ(info.numbots, c.numbots) << c.reply;
        EXPECT_EQ(info.protocol, c.protocol) << c.reply;
        EXPECT_EQ(info.gameversion, c.gameversion) << c.reply;
    }
}

// A full cache takes answers only from the servers in it, even from those that were never asked.
TEST_F(Browser, AFullCacheTakesAnswersOnlyFromItsServers)
{
    for (size_t i = 0; i < SERVERLIST_TOTALSIZE; i++)
        ASSERT_TRUE(ServerList_Add(PROTOCOL_KV7, COM_Format("10.0.%zu.%zu:26000", i / 256, i % 256), false));
    // True although the cache has no room for this sender: the result says that the reply was
    // understood, not that the server was listed.
    EXPECT_TRUE(
        ServerList_ParseReply({vqnetaddresstype_t::ipv4, {10, 9, 9, 9}, 26000}, "infoResponse\n\\hostname\\new"));
    Answer(7, "\\hostname\\listed");
    EXPECT_EQ(serverlist.cache.size(), SERVERLIST_TOTALSIZE);
    EXPECT_EQ(ShownNames(), "listed");
    EXPECT_EQ(serverlist.server_replies, 1);
}

// A control reply cut short is no answer at all.
TEST_F(Browser, TakesOnlyAWholeControlReply)
{
    const vqnetaddress_t from = {vqnetaddresstype_t::ipv4, {10, 0, 0, 1}, 26000};
    const std::string whole = std::string("10.0.0.1:26000") + '\0' + "Hall" + '\0' + "dm1" + '\0' + FromHex("03 08 03");
    // Runs from the whole reply down to an empty one. After size 0 the decrement wraps to the
    // largest size_t, and adding 1 gives 0, which ends the loop.
    for (size_t size = whole.size(); size + 1 > 0; size--) {
        serverlist = {};
        msg_reader_t in = MSG_BeginReading(AsBytes(std::string_view(whole).substr(0, size)));
        ServerList_ParseControlReply(from, in);
        EXPECT_EQ(ShownNames(), size == whole.size() ? "Hall" : "") << size;
    }
    // The last round of the loop left the list empty, so cache[0] below comes from this reading
    // alone.
    msg_reader_t in = MSG_BeginReading(AsBytes(whole));
    ServerList_ParseControlReply(from, in);
    const serverlist_info_t& info = serverlist.cache[0].info;
    EXPECT_EQ(info.map.view(), "dm1");
    EXPECT_EQ(info.numplayers, 3);
    EXPECT_EQ(info.maxplayers, 8);
    EXPECT_EQ(info.protocol, 3);
    EXPECT_EQ(info.numbots, -1) << "not reported";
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
    // The entry keeps the newest text, flood49, while its ping stays that of the first answer;
    // timed by the last one it would be 490.
    EXPECT_EQ(ShownNames(), "quietflood49");
    EXPECT_EQ(serverlist.cache[0].info.ping, 0) << "the first answer came at once";
}

// A refresh asks the local network at once, and a server there answers before its own query goes out: its ping runs
// from the refresh, not from the query of the round before.
TEST_F(Browser, AServerThatAnswersARefreshAtOnceShowsItsPing)
{
    Answer(1, "\\hostname\\lan");
    host_realtime += 60;
    NetConn_CloseClientPorts(); // nothing is sent
    ServerList_QueryList(false, master_family_t::engine, false);
    host_realtime += 0.03;
    Answer(1, "\\hostname\\lan");
    // Counted from the first answer, a minute earlier, it would be 60030.
    EXPECT_EQ(serverlist.cache[0].info.ping, 30);
}

// The cap on queries a frame guards against slow frames: what they could not send is not sent later, as fast as the
// frames then come.
TEST_F(Browser, SlowFramesLeaveNoQueriesOwedToFastOnes)
{
    NetConn_CloseClientPorts(); // nothing is sent
    host_realtime += 100;
    ServerList_QueryList(true, master_family_t::engine, false);
    // More servers than the frames below can ask, so the limits alone decide how many queries go
    // out.
    for (int i = 0; i < 1000; i++)
        ServerList_Add(PROTOCOL_KV7, COM_Format("10.0.%d.%d:26000", i / 256, i % 256), false);
    // Returns how many queries the frames add over the whole cache. The counts rise even though
    // the ports are closed and nothing leaves.
    const auto queries_in = [](int frames, double seconds) {
        int before = 0, after = 0;
        for (const serverlist_entry_t& entry : serverlist.cache)
            before += entry.query_count;
        for (int frame = 0; frame < frames; frame++) {
            host_realtime += seconds;
            ServerList_Frame(seconds);
        }
        for (const serverlist_entry_t& entry : serverlist.cache)
            after += entry.query_count;
        return after - before;
    };
    // At 20 a second these ten seconds would allow 200 queries; the cap lets 40 through and the
    // other 160 are dropped.
    EXPECT_EQ(queries_in(10, 1), 40) << "4 a frame";
    // One second at 20, plus at most one frame's 4. Were the 160 still owed, the cap of 4 a frame
    // would let them all out here.
    EXPECT_LE(queries_in(100, 0.01), 24) << "20 a second";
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
    // Without flags names run backwards, ignoring case, while numbers rise.
    EXPECT_EQ(shown(SLIF_NAME, 0), "CBa");
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, SLSF_DESCENDING), "aBC");
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, SLSF_FAVORITES_FIRST), "aCB");
    // There is no field 99, and the servers come in the order in which they answered.
    EXPECT_EQ(shown(99, 0), "BaC");

    serverlist_mask_t& all = serverlist.and_masks[0];
    // The setter's result switches the mask on. With the operator left at its default the text may
    // stand anywhere in the map name, in any case, so "xctf" matches too.
    all.active = all.info.set_text(SLIF_MAP, "cTf");
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, 0), "CB");
    all.operators[SLIF_MAP] = SLMO_NOTSTARTSWITH;
    // B is dropped because its map starts with CTF once the colour code ^1 before it is ignored.
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, 0), "Ca");
    serverlist_mask_t& any = serverlist.or_masks[0];
    any.active = any.info.set_number(SLIF_NUMPLAYERS, 5);
    // Both masks apply. The first still hides B, and of C with 2 players and a with 8 only a
    // passes, so the default operator on a number lets larger values through.
    EXPECT_EQ(shown(SLIF_NUMPLAYERS, 0), "a");
}

TEST_F(Browser, HidesOtherVersionsAndStandsStillWhilePaused)
{
    Console("gameversion 2; gameversion_min 3; gameversion_max 1; net_slist_pause 1");
    // A frame of no length lets the browser take up the changed setting without moving the clock.
    Frame(0);
    for (int version = 0; version < 5; version++)
        Answer(version, COM_Format("\\hostname\\%d\\gameversion\\%d", version, version));
    EXPECT_EQ(ShownNames(), "");
    Console("net_slist_pause 0");
    Frame(0);
    // The answers given during the pause were kept and show up now. Versions 1 to 3 pass although
    // the bounds are given as 3 and 1; 0 and 4 stay hidden.
    EXPECT_EQ(ShownNames(), "321");
}

TEST_F(Browser, HeartbeatsComeFromPublicMultiplayerServers)
{
    Console("sv_heartbeatperiod 500; port " + std::to_string(server.address.port));
    NetConn_OpenServerPorts(true);
    // Moves the clock, offers a heartbeat and returns what reached the master, "" if nothing was
    // sent.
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
    // The period is set to 500, yet a heartbeat is due between 269 and 271 seconds after the last,
    // so a shorter limit holds.
    EXPECT_EQ(beat(269, heartbeat_t::when_due, 8), "");
    EXPECT_EQ(beat(2, heartbeat_t::when_due, 8), heartbeat);
    // Asking for one soon sends nothing 1 second after the last, but brings the next forward: it
    // goes out at 32 seconds instead of about 270.
    EXPECT_EQ(beat(1, heartbeat_t::soon, 8), "");
    EXPECT_EQ(beat(31, heartbeat_t::when_due, 8), heartbeat);
}

} // namespace
