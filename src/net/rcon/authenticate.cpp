#include "net/rcon/authenticate.h"

#include "core/console.h"
#include "core/console/log.h"
#include "core/digest/md4.h"
#include "core/text/tokenizer.h"
#include "core/text/wildcard.h"
#include "net/transport/peers.h"

#include <algorithm>
#include <ctime>
#include <limits>

// The player's own, as are the restricted pair: with them a server could take the remote console of the player's own
// later game, and so run commands on the player's machine.
cvar_t rcon_password{CVAR_PRIVATE | CVAR_PLAYERS_OWN, "rcon_password", "",
                     "password that authenticates remote console commands; changing rcon_secure clears it, so set "
                     "rcon_secure first; may hold several space-separated user:password pairs, of which the client "
                     "gives one"};
// The player's own: a server could have the password sent in the clear, or cleared by a change.
cvar_t rcon_secure{CVAR_NZUSERINFOHACK | CVAR_PLAYERS_OWN, "rcon_secure", "0",
                   "force secure rcon authentication (1 = time based, 2 = challenge based); NOTE: changing rcon_secure "
                   "clears rcon_password, so set rcon_secure always before rcon_password"};
// The player's own: a server could widen it, and so have the player's own later game take old signed commands again.
cvar_t rcon_secure_maxdiff{
    CVAR_PLAYERS_OWN, "rcon_secure_maxdiff", "5",
    "maximum time difference between rcon request and server system clock (to protect against replay attack)"};
cvar_t rcon_restricted_password{CVAR_PRIVATE | CVAR_PLAYERS_OWN, "rcon_restricted_password", "",
                                "password for remote-console commands in restricted mode; may hold several "
                                "space-separated user:password pairs, of which the client names one"};
cvar_t rcon_restricted_commands{CVAR_PLAYERS_OWN, "rcon_restricted_commands", "",
                                "allowed commands for rcon when the restricted mode password was used"};

namespace {

constexpr size_t DIGEST_SIZE = std::tuple_size_v<md4_digest_t>;
constexpr size_t MAX_PLAIN_PASSWORD = 63;

// Whether the request proves that its sender knows this password.
using proof_t = function_ref_t<bool(std::string_view password)>;

thread_local struct {
    vqnetsocket_t socket;
    vqnetaddress_t peer;
} redirect;

// The time it takes does not tell how much of the guess was right.
bool SameSecret(std::string_view a, std::string_view b)
{
    size_t difference = a.size() ^ b.size();
    for (size_t i = 0; i < a.size(); i++)
        difference |= static_cast<uint8_t>(a[i] ^ CharAt(b, i));
    return difference == 0;
}

std::vector<std::string> NonEmptyParts(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = std::min(text.find(separator, start), text.size());
        if (end > start)
            parts.emplace_back(text.substr(start, end - start));
    }
    return parts;
}

// A setting without spaces is one password, even when it holds a colon.
std::optional<std::string> LevelGrantedBy(const cvar_t& passwords, const char* prefix, proof_t knows)
{
    for (const std::string& entry : NonEmptyParts(passwords.string, ' ')) {
        if (!knows(entry))
            continue;
        const size_t colon = entry.find(':');
        if (colon == entry.npos || !Contains(passwords.string, " "))
            return COM_Format("%srcon", prefix);
        return COM_Format("%srcon (username %.*s)", prefix, static_cast<int>(colon), entry.c_str());
    }
    return {};
}

bool WordAllows(std::string_view word, std::string_view command)
{
    if (Match_IsPattern(word))
        return !Contains(command, "\"") && Match_PatternWithSeparators(command, word, letter_case_t::ignore, " ");
    if (command == word)
        return true;
    return !word.empty() && !Contains(word, " ") && command.starts_with(word) && command[word.size()] == ' ';
}

bool AllowedWhenRestricted(std::string_view command)
{
    if (std::any_of(command.begin(), command.end(), [](uint8_t c) { return c < ' ' || c == ';'; }))
        return false;
    std::string_view words = rcon_restricted_commands.string;
    while (const auto word = COM_ParseToken_Console(words)) {
        if (WordAllows(*word, command))
            return true;
    }
    return false;
}

rcon_request_t Authorize(std::string_view command_text, proof_t knows)
{
    std::vector<std::string> commands = NonEmptyParts(command_text, '\0');
    if (auto level = LevelGrantedBy(rcon_password, "", knows))
        return {std::move(level), std::move(commands)};
    auto level = LevelGrantedBy(rcon_restricted_password, "restricted ", knows);
    if (level && std::all_of(commands.begin(), commands.end(), AllowedWhenRestricted))
        return {std::move(level), std::move(commands)};
    return {};
}

std::optional<rcon_request_t> AuthenticatePlain(std::string_view body)
{
    const size_t end = NetConn_RconPlainPasswordLength(body);
    const std::string_view given = body.substr(0, std::min(end, MAX_PLAIN_PASSWORD));
    if (given.empty())
        return {};
    return Authorize(body.substr(std::min(end + 1, body.size())),
                     [&](std::string_view password) { return SameSecret(given, password); });
}

// The digest, a space, and the signed text: a time or a challenge, a space, and the commands.
struct signed_request_t {
    std::string_view digest, text, nonce, commands;

    bool signed_with(std::string_view password) const
    {
        const auto expected = HMAC_Digest(AsBytes(text), AsBytes(password));
        return expected && SameSecret(digest, AsText(*expected));
    }
};

std::optional<signed_request_t> ParseSigned(std::string_view body)
{
    if (CharAt(body, DIGEST_SIZE) != ' ')
        return {};
    const std::string_view text = body.substr(DIGEST_SIZE + 1);
    const size_t space = text.find(' ');
    if (space == text.npos)
        return {};
    return signed_request_t{body.substr(0, DIGEST_SIZE), text, text.substr(0, space), text.substr(space + 1)};
}

// The time-signed requests accepted lately. One seen again while its time is still good is a copy that somebody
// on the way sends back, and is denied. One is forgotten only once its time has passed out of the window, and leaves
// its time behind in `forgotten_up_to`: no time at or before it is taken again, so that a wider window or a clock set
// back cannot make a forgotten copy good again.
struct accepted_t {
    std::string digest;
    double stamp;
};
std::vector<accepted_t> accepted_lately;
double forgotten_up_to = -std::numeric_limits<double>::infinity();

bool InTimeWindow(double stamp, double now)
{
    return std::abs(stamp - now) <= rcon_secure_maxdiff.integer;
}

void ForgetThePast(double now)
{
    std::erase_if(accepted_lately, [&](const accepted_t& old) {
        if (old.stamp >= now - rcon_secure_maxdiff.integer)
            return false;
        forgotten_up_to = std::max(forgotten_up_to, old.stamp);
        return true;
    });
}

rcon_request_t AuthenticateByTime(const signed_request_t& request)
{
    const auto stamp = static_cast<double>(std::strtoll(std::string(request.nonce).c_str(), nullptr, 0));
    const auto now = static_cast<double>(std::time(nullptr));
    if (!InTimeWindow(stamp, now))
        return {};
    ForgetThePast(now);
    if (stamp <= forgotten_up_to || std::any_of(accepted_lately.begin(), accepted_lately.end(),
                                                [&](const accepted_t& old) { return old.digest == request.digest; }))
        return {};
    rcon_request_t granted =
        Authorize(request.commands, [&](std::string_view password) { return request.signed_with(password); });
    if (granted.level)
        accepted_lately.push_back({std::string(request.digest), stamp});
    return granted;
}

// A wrong signature leaves the challenge usable, so that a stranger cannot spoil it.
rcon_request_t AuthenticateByChallenge(const signed_request_t& request, const vqnetaddress_t& peer)
{
    if (!NetConn_CheckChallenge(peer, request.nonce))
        return {};
    return Authorize(request.commands, [&](std::string_view password) {
        const bool genuine = request.signed_with(password);
        if (genuine)
            NetConn_UseUpChallenge(peer);
        return genuine;
    });
}

std::optional<rcon_request_t> AuthenticateForm(std::string_view text, const vqnetaddress_t& peer)
{
    if (text.starts_with(RCON_TIME_HEADER) && rcon_secure.integer <= 1) {
        if (const auto request = ParseSigned(text.substr(RCON_TIME_HEADER.size())))
            return AuthenticateByTime(*request);
    } else if (text.starts_with(RCON_CHALLENGE_HEADER)) {
        if (const auto request = ParseSigned(text.substr(RCON_CHALLENGE_HEADER.size())))
            return AuthenticateByChallenge(*request, peer);
    } else if (text.starts_with(RCON_PLAIN_HEADER) && rcon_secure.integer <= 0) {
        return AuthenticatePlain(text.substr(RCON_PLAIN_HEADER.size()));
    }
    return {};
}

} // namespace

// The plain form keeps only so much of the password it carries, so that a longer entry can never match it, though the
// signed forms accept it.
void NetConn_RconPasswordsChanged(const cvar_t& passwords)
{
    if (rcon_secure.integer > 0)
        return;
    const std::vector<std::string> entries = NonEmptyParts(passwords.string, ' ');
    if (std::any_of(entries.begin(), entries.end(),
                    [](const std::string& entry) { return entry.size() > MAX_PLAIN_PASSWORD; }))
        Con_Printf("%s: a plain rcon request carries at most %zu characters of a password, so an entry longer than "
                   "that works only with rcon_secure 1 or 2\n",
                   passwords.name.c_str(), MAX_PLAIN_PASSWORD);
}

std::optional<rcon_request_t> NetConn_RconAuthenticate(std::string_view text, const vqnetaddress_t& peer)
{
    // A host that has guessed wrong too often is not heard until it has waited, whether its next guess is right or not.
    const bool is_request = text.starts_with(RCON_PLAIN_HEADER) || text.starts_with(RCON_TIME_HEADER) ||
                            text.starts_with(RCON_CHALLENGE_HEADER);
    if (!is_request || !NetConn_RconMayTry(peer))
        return {};
    std::optional<rcon_request_t> request = AuthenticateForm(text, peer);
    if (request && !request->level)
        NetConn_RconRefused(peer);
    return request;
}

rcon_redirect_t::rcon_redirect_t(vqnetsocket_t socket, const vqnetaddress_t& peer)
{
    redirect = {socket, peer};
    // Not through NetConn_Write, whose traffic dump would be redirected in turn.
    Con_Rcon_Redirect_Init(
        [](std::string_view packet) { VQNET_Write(redirect.socket, AsBytes(packet), redirect.peer); });
}

rcon_redirect_t::~rcon_redirect_t()
{
    end_for(redirect.socket);
}

void rcon_redirect_t::end_for(vqnetsocket_t socket)
{
    if (!socket || socket != redirect.socket)
        return;
    if (Con_Rcon_Redirect_Active())
        Con_Rcon_Redirect_End();
    redirect = {};
}
