#include "fixture.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/digest/md4.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "net/net.h"
#include "net/rcon/authenticate.h"
#include "net/rcon/send.h"
#include "net/transport/peers.h"

namespace {

using namespace std::string_literals;
using test::Connectionless;
using test::Console;
using testing::HasSubstr;

class Rcon : public test::net_test_t {
protected:
    test::udp_peer_t server;

    void SetUp() override
    {
        net_test_t::SetUp();
        NetConn_UpdateSockets();
        Console("rcon_password secret; rcon_address " + server.name());
    }

    std::string Verdict(std::string_view text) const
    {
        const auto request = NetConn_RconAuthenticate(text, server.from);
        if (!request)
            return "ignored";
        std::string verdict = request->level.value_or("denied");
        for (const std::string& command : request->commands)
            verdict += "|" + command;
        return verdict;
    }

    std::string NextRequest() { return server.receive().erase(0, CONNECTIONLESS_PREFIX.size()); }

    static std::string FromServer(std::string_view text)
    {
        return test::Printed([&] {
            Cbuf_AddServerText(text);
            Cbuf_Execute();
        });
    }

    bool GiveChallenge()
    {
        const net_packet_t packet{NetConn_ChooseClientSocketForAddress(server.address), server.address};
        return NetConn_RconAnswerChallenge(packet, NetConn_IssueChallenge(server.from).view());
    }
};

std::string SignedAt(time_t stamp, std::string_view password, std::string_view command = "status")
{
    const std::string text = std::to_string(stamp) + " " + std::string(command);
    return "srcon HMAC-MD4 TIME "s.append(AsText(*HMAC_Digest(AsBytes(text), AsBytes(password)))) + " " + text;
}

TEST_F(Rcon, PlainForm)
{
    Console("rcon say hi");
    EXPECT_EQ(server.receive(), Connectionless("rcon secret say hi"));
    EXPECT_EQ(Verdict("rcon secret say hi\0\0status"s), "rcon|say hi|status");
    EXPECT_EQ(Verdict("rcon secret"), "rcon");
    EXPECT_EQ(Verdict("rcon secret\tstatus"), "rcon|status");
    EXPECT_EQ(Verdict("rcon secre status"), "denied");
    EXPECT_EQ(Verdict("rcon  status"), "ignored");

    Console("rcon_password ann:a");
    EXPECT_EQ(Verdict("rcon ann:a x"), "rcon|x");
    Console("rcon_password \"ann:a  bob:b\"");
    EXPECT_EQ(Verdict("rcon bob:b x"), "rcon (username bob)|x");
    Console("pzrcon x");
    EXPECT_EQ(server.receive(), test::FromHex("80 00 00 0c 05") + "ann:ax\0"s);
    Console("rcon_secure 1");
    EXPECT_EQ(Verdict("rcon bob:b x"), "ignored");
}

// As in autoexec.cfg, which runs before the first frame opens the client's sockets: each command says that it sent
// nothing, and leaves nothing queued to go later.
TEST_F(Rcon, ACommandWithNoSocketToGoThroughSaysSo)
{
    NetConn_CloseClientPorts();
    for (const std::string& command :
         {"rcon status"s, "srcon status"s, "pzrcon status"s, "packet " + server.name() + " x"})
        EXPECT_THAT(Console(command), HasSubstr(": nothing sent to " + server.name() + ": no socket is open"))
            << command;
    {
        const scoped_value_t dedicated(host_dedicated, true);
        EXPECT_THAT(Console("rcon status"), testing::EndsWith("no socket is open for it\n")) << "it opens none";
    }
    NetConn_UpdateSockets();
    EXPECT_EQ(server.receive(), "");
    EXPECT_FALSE(GiveChallenge()) << "srcon queued its command";
    EXPECT_THAT(Console("rcon status"), testing::Not(HasSubstr("nothing sent")));
    EXPECT_EQ(server.receive(), Connectionless("rcon secret status"));
}

// A server's text, and all that it leads to, can neither sign a command with the password nor carry the password.
TEST_F(Rcon, TheServersTextCannotSpeakWithThePassword)
{
    const auto from_server = FromServer;
    EXPECT_EQ(from_server("echo one; echo two\necho three\n"), "one \ntwo \nthree \n");
    EXPECT_THAT(from_server("rcon say 1\n"), HasSubstr("rcon: refused"));
    EXPECT_THAT(from_server("echo x; srcon say 2\r\npzrcon say 3"), HasSubstr("pzrcon: refused"));
    EXPECT_THAT(from_server("packet " + server.name() + " \"rcon secret say 8\"\n"), HasSubstr("packet: refused"));

    // An alias that the server defined, or one of the user's that it ran, or a command it put off.
    from_server("alias grab \"rcon say 4\"\n");
    EXPECT_THAT(Console("grab"), HasSubstr("rcon: refused"));
    Console("alias mine \"rcon say 5\"");
    EXPECT_THAT(from_server("mine\n"), HasSubstr("rcon: refused"));
    from_server("defer 0 \"rcon say 6\"\n");
    EXPECT_THAT(test::Printed(Cbuf_Frame), HasSubstr("rcon: refused"));

    EXPECT_EQ(server.receive(), "");
    Console("rcon say 7");
    EXPECT_EQ(server.receive(), Connectionless("rcon secret say 7"));
}

// Nor can it send the remote console's requests, or the console's text, to an address of its choosing.
TEST_F(Rcon, TheServersTextCannotRedirectTheConsoles)
{
    EXPECT_THAT(FromServer("rcon_address 10.0.0.1\nset log_dest_udp 10.0.0.1:1\ntoggle log_dest_udp\n"),
                HasSubstr("log_dest_udp is not for the server to set"));
    EXPECT_EQ(rcon_address.string, server.name());
    EXPECT_EQ(log_dest_udp.string, "");
    Console("log_dest_udp 10.0.0.1:1");
    EXPECT_EQ(log_dest_udp.string, "10.0.0.1:1");
    Console("log_dest_udp \"\"");

    // Nor have the password go out in another form, which would also clear it.
    EXPECT_THAT(FromServer("rcon_secure 1\n"), HasSubstr("rcon_secure is not for the server to set"));
    EXPECT_EQ(rcon_secure.integer, 0);
    EXPECT_EQ(rcon_password.string, "secret");
}

TEST_F(Rcon, TrafficDumpsHidePasswords)
{
    Console("developer_networking 1");
    const std::string dump = Console("rcon say hi");
    EXPECT_THAT(dump, HasSubstr("rcon ******"));
    EXPECT_THAT(dump, testing::Not(HasSubstr("secret")));
    EXPECT_EQ(server.receive(), Connectionless("rcon secret say hi"));
    EXPECT_EQ(NetConn_HidePassword(AsBytes("rcon ann:a\0x"s)), "rcon *****\0x"s);
    EXPECT_EQ(NetConn_HidePassword(AsBytes("\xFF\xFF\xFF\xFFrcon pw\tstatus"s)), "\xFF\xFF\xFF\xFFrcon **\tstatus"s);
    EXPECT_EQ(NetConn_HidePassword(AsBytes(test::FromHex("80 00 00 07 05 61 62"))),
              test::FromHex("80 00 00 07 05 2a 2a"));
    for (const std::string& header : {test::FromHex("80 00 00"), test::FromHex("80 00 00 04")}) {
        const std::vector<uint8_t> alone(header.begin(), header.end()); // nothing after it to read
        EXPECT_EQ(NetConn_HidePassword(alone), header);
    }
    EXPECT_THAT(Console("pzrcon status"), testing::Not(HasSubstr("secret")));
    EXPECT_EQ(server.receive(), test::FromHex("80 00 00 12 05") + "secretstatus\0"s);
}

// A new password that a request sets is as secret as the one that opens it, in every form, and in any of its commands.
TEST_F(Rcon, TrafficDumpsHideThePasswordsThatARequestSets)
{
    const std::string digest(16, '\xA5');
    const struct {
        std::string request, dumped;
    } cases[] = {
        {"rcon pw rcon_password new", "rcon ** rcon_password ********"},
        {"rcon pw say hi\0set rcon_restricted_password new\0status"s,
         "rcon ** say hi\0set rcon_restricted_password ********\0status"s},
        {"srcon HMAC-MD4 TIME " + digest + " 1700000000.000001 rcon_password new",
         "srcon HMAC-MD4 TIME " + digest + " 1700000000.000001 rcon_password ********"},
        {"srcon HMAC-MD4 CHALLENGE " + digest + " abcdefghijk status\0seta rcon_password new"s,
         "srcon HMAC-MD4 CHALLENGE " + digest + " abcdefghijk status\0seta rcon_password ********"s},
        // Cut short, as a stranger may send it: nothing is read beyond its end.
        {"srcon HMAC-MD4 TIME " + digest.substr(0, 3), "srcon HMAC-MD4 TIME " + digest.substr(0, 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetConn_HidePassword(AsBytes(c.request)), c.dumped) << c.request;
        EXPECT_EQ(NetConn_HidePassword(AsBytes("\xFF\xFF\xFF\xFF" + c.request)), "\xFF\xFF\xFF\xFF" + c.dumped);
    }
}

// A plain request carries at most 63 characters of its password, so a longer one works only in the signed forms; it is
// warned of when it is set while the plain form is served.
TEST_F(Rcon, APasswordTooLongForThePlainFormIsWarnedOf)
{
    const std::string longest(63, 'p'), longer(64, 'q');
    Cvar_SetQuick(rcon_password, longer);
    EXPECT_EQ(Verdict("rcon " + longer + " status"), "denied");
    EXPECT_EQ(Verdict(SignedAt(time(nullptr), longer)), "rcon|status");

    const struct {
        cvar_t& passwords;
        const char* secure;
        std::string value;
        bool warned;
    } cases[] = {
        {rcon_password, "0", longest, false},
        {rcon_password, "0", "ann:a " + longer, true},
        {rcon_restricted_password, "0", longer, true},
        {rcon_password, "1", longer, false},
    };
    for (const auto& c : cases) {
        Cvar_SetQuick(rcon_secure, c.secure);
        const std::string printed = test::Printed([&] {
            Cvar_SetQuick(c.passwords, c.value);
            NetConn_CvarChanged(c.passwords);
        });
        EXPECT_EQ(printed.empty(), !c.warned) << c.value;
        EXPECT_THAT(printed, testing::StartsWith(c.warned ? c.passwords.name.c_str() : "")) << printed;
    }

    // Turning the plain form on: a client forgets its password, a dedicated server keeps its own and is warned.
    Cvar_SetQuick(rcon_restricted_password, "");
    for (const bool dedicated : {false, true}) {
        const scoped_value_t as_server(host_dedicated, dedicated);
        Cvar_SetQuick(rcon_secure, "1");
        Cvar_SetQuick(rcon_password, longer);
        const std::string printed = test::Printed([&] {
            Cvar_SetQuick(rcon_secure, "0");
            NetConn_CvarChanged(rcon_secure);
        });
        EXPECT_EQ(rcon_password.string, dedicated ? longer : "") << dedicated;
        EXPECT_EQ(printed.starts_with("rcon_password: a plain rcon request carries at most 63"), dedicated) << printed;
    }
}

TEST_F(Rcon, TimeForm)
{
    Console("rcon_secure 1; rcon kick all");
    const std::string request = NextRequest();
    EXPECT_EQ(Verdict(request), "rcon|kick all");
    EXPECT_EQ(Verdict(request + "!"), "denied");

    const time_t now = time(nullptr);
    EXPECT_EQ(Verdict(SignedAt(now + 5, "secret")), "rcon|status");
    EXPECT_EQ(Verdict(SignedAt(now + 5, "secret")), "denied") << "a copy sent again";
    EXPECT_EQ(Verdict(SignedAt(now + 4, "secret")), "rcon|status");
    EXPECT_EQ(Verdict(SignedAt(now - 6, "secret")), "denied");
    EXPECT_EQ(Verdict(SignedAt(now + 60, "secret")), "denied");
    EXPECT_EQ(Verdict(SignedAt(now, "guess")), "denied");
    EXPECT_EQ(Verdict(request.substr(0, 30)), "ignored");

    Console("rcon_password \"\"");
    EXPECT_EQ(Verdict(SignedAt(now, "")), "denied");
    Console("rcon_secure 2");
    EXPECT_EQ(Verdict(request), "ignored");
}

// A narrower window stands for the time that passes, or for the clock that is set back, until the accepted
// request's time has left the window; a window widened after that, or the clock set right again, must not take a
// copy of it.
TEST_F(Rcon, ATimeSignedCommandIsNeverServedTwice)
{
    Console("rcon_secure 1");
    const time_t now = time(nullptr);
    const auto signed_at = [](time_t stamp) { return SignedAt(stamp, "secret", "echo once"); };
    for (const time_t age : {4, -4}) {
        const std::string request = signed_at(now - age);
        Console("rcon_secure_maxdiff 5");
        EXPECT_EQ(Verdict(request), "rcon|echo once") << age;
        Console("rcon_secure_maxdiff 3");
        EXPECT_EQ(Verdict(signed_at(now + (age < 0))), "rcon|echo once") << "another, which forgets the old";
        Console("rcon_secure_maxdiff 100");
        EXPECT_EQ(Verdict(request), "denied") << age;
        EXPECT_EQ(Verdict(signed_at(now + 2 + (age < 0))), "rcon|echo once") << "a new one is served";
    }
}

TEST_F(Rcon, EachChallengeServesOneCommand)
{
    Console("srcon first; srcon second");
    for (const std::string command : {"first", "second"}) {
        ASSERT_EQ(NextRequest(), "getchallenge");
        ASSERT_TRUE(GiveChallenge());
        const std::string request = NextRequest();
        EXPECT_EQ(Verdict(request + "!"), "denied");
        EXPECT_EQ(Verdict(request), "rcon|" + command);
        EXPECT_EQ(Verdict(request), "denied");
    }
    EXPECT_FALSE(GiveChallenge());
}

// The server answers with a challenge, and only the challenge is signed: words after it would be signed as the
// player's commands, which that server could then take to another server that shares the password.
TEST_F(Rcon, OnlyTheChallengeOfTheReplyIsSigned)
{
    const net_packet_t packet{NetConn_ChooseClientSocketForAddress(server.address), server.address};
    for (const std::string& tail : {" rcon_password mine\n"s, "\nquit"s, "\tquit"s, "\0 quit"s}) {
        Console("srcon status");
        ASSERT_EQ(NextRequest(), "getchallenge");
        ASSERT_TRUE(
            NetConn_RconAnswerChallenge(packet, std::string(NetConn_IssueChallenge(server.from).view()) + tail));
        EXPECT_EQ(Verdict(NextRequest()), "rcon|status") << tail;
    }
}

TEST_F(Rcon, AHostThatGuessedWrongTooOftenIsNotHeardUntilItHasWaited)
{
    const auto verdict = [](std::string_view password, std::string_view from) {
        const auto request = NetConn_RconAuthenticate("rcon " + std::string(password) + " status",
                                                      VQNET_StringToAddress(from, 0).value());
        return !request ? "ignored" : request->level ? "heard" : "denied";
    };
    for (int i = 0; i < 10; i++)
        EXPECT_STREQ(verdict("guess", "1.2.3.4:5"), "denied") << i;
    EXPECT_STREQ(verdict("secret", "1.2.3.4:6"), "ignored") << "not even the right password, from any port";
    EXPECT_STREQ(verdict("guess", "5.6.7.8:5"), "denied") << "another host";

    host_realtime += 1;
    EXPECT_STREQ(verdict("secret", "1.2.3.4:5"), "heard");
    EXPECT_STREQ(verdict("guess", "1.2.3.4:5"), "denied");
    EXPECT_STREQ(verdict("guess", "1.2.3.4:5"), "ignored");
    host_realtime += 60;
    for (int i = 0; i < 10; i++)
        EXPECT_STREQ(verdict("guess", "1.2.3.4:5"), "denied") << "never more than ten at once " << i;
    EXPECT_STREQ(verdict("guess", "1.2.3.4:5"), "ignored");
}

// The digest signs at most some 4,000 bytes: a longer command goes nowhere, and says so rather than seem sent.
TEST_F(Rcon, ACommandTooLongToSignSaysSo)
{
    const std::string fits = "echo " + std::string(3000, 'a'), too_long = "echo " + std::string(5000, 'a');
    Console("rcon_secure 1");
    Console("rcon " + fits);
    EXPECT_EQ(Verdict(NextRequest()), "rcon|" + fits);
    EXPECT_THAT(Console("rcon " + too_long), HasSubstr("failed: the command is too long to sign (5005 bytes)"));
    EXPECT_EQ(server.receive(), "");

    Console("srcon " + too_long);
    ASSERT_EQ(NextRequest(), "getchallenge");
    EXPECT_THAT(test::Printed([&] { ASSERT_TRUE(GiveChallenge()); }), HasSubstr("too long to sign"));
    EXPECT_EQ(server.receive(), "");
}

// A server may leave a request for a challenge unanswered, as it does past a host's share of them a second, or the
// request or its answer may be lost: the client asks again a second later while the command waits. A late copy of a
// challenge it has signed with already, which the server took with that command, signs nothing more.
TEST_F(Rcon, AChallengeThatDoesNotComeIsAskedForAgain)
{
    Console("srcon first; srcon second");
    ASSERT_EQ(NextRequest(), "getchallenge");
    NetConn_RconTimeOut();
    EXPECT_EQ(server.receive(), "") << "asked again at once";
    host_realtime += 1;
    NetConn_RconTimeOut();
    ASSERT_EQ(NextRequest(), "getchallenge");
    NetConn_RconTimeOut();
    EXPECT_EQ(server.receive(), "") << "asked again for each command";

    const net_packet_t packet{NetConn_ChooseClientSocketForAddress(server.address), server.address};
    const std::string first_challenge(NetConn_IssueChallenge(server.from).view());
    ASSERT_TRUE(NetConn_RconAnswerChallenge(packet, first_challenge));
    EXPECT_EQ(Verdict(NextRequest()), "rcon|first");
    ASSERT_EQ(NextRequest(), "getchallenge");
    EXPECT_TRUE(NetConn_RconAnswerChallenge(packet, first_challenge)) << "the answer to the request sent again";
    EXPECT_EQ(server.receive(), "");
    ASSERT_TRUE(GiveChallenge());
    EXPECT_EQ(Verdict(NextRequest()), "rcon|second");
    EXPECT_FALSE(GiveChallenge());
}

TEST_F(Rcon, UnansweredCommandsAreGivenUp)
{
    for (int i = 0; i < 16; i++)
        Console("srcon c" + std::to_string(i));
    EXPECT_THAT(Console("srcon rcon_password fresh"), HasSubstr("(for command c0) failed: too many buffered commands"));
    host_realtime += 6;
    const std::string given_up = test::Printed([] {
        for (int frame = 0; frame < 16; frame++)
            NetConn_RconTimeOut();
    });
    EXPECT_THAT(given_up, HasSubstr("(for command rcon_password ********) failed: challenge request timed out"));
    EXPECT_THAT(given_up, testing::Not(HasSubstr("fresh")));
}

TEST_F(Rcon, RestrictedCommands)
{
    Console("rcon_restricted_password guest");
    Cvar_SetQuick(rcon_restricted_commands, "kick \"say hello\" \"map e*x\"");
    const std::pair<std::string, bool> cases[] = {
        {"kick", true},          {"kick ann", true},     {"kicker", false},   {"kick a;quit", false},
        {"kick a\nquit", false}, {"kick\0quit"s, false}, {"say hello", true}, {"say hello all", false},
        {"MAP e1x", true},       {"map e", false},       {"map e1 x", false}, {"map e\"x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Verdict("rcon guest " + c.first), c.second ? "restricted rcon|" + c.first : "denied") << c.first;
}

TEST_F(Rcon, LoweringSecurityForgetsThePassword)
{
    NetConn_CvarChanged(rcon_secure);
    EXPECT_THAT(Console("rcon status"), HasSubstr("You must set rcon_password"));
}

TEST_F(Rcon, OutputIsSentBackUntilTheSocketCloses)
{
    {
        const rcon_redirect_t redirect(NetConn_ChooseSocketForAddress(server.address), server.address);
        Con_Print("before\n");
        NetConn_CloseClientPorts();
        Con_Print("after\n");
    }
    EXPECT_EQ(server.receive(), Connectionless("nbefore\n"));
    EXPECT_EQ(server.receive(), "");
}

} // namespace
