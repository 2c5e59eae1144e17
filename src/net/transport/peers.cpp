#include "net/transport/peers.h"

#include "core/host_state.h"
#include "core/system.h"
#include "net/protocol/limits.h"

#include <algorithm>

cvar_t net_connectfloodblockingtimeout{
    0, "net_connectfloodblockingtimeout", "5",
    "when a connection packet is received, it will block all future connect packets from that IP address for this "
    "many seconds (cuts down on connect floods)"};

namespace {

constexpr size_t MAX_EXT_RESPONSES = 16;
// Of the challenge table. One host asking from many ports would otherwise push every other host's challenge out
// before its player can answer it, and nobody could connect.
constexpr ptrdiff_t MAX_CHALLENGES_PER_HOST = 8;

// An entry whose address is of no type is free.
struct netconn_floodentry_t {
    vqnetaddress_t address;
    double time = -1;
};

// What a host may have at once, and earns back at a rate a second, by host. A sender's address is not proven, so that
// a stranger may name hosts without end: a table of the hosts last seen would forget a host among thousands named
// after it, and hand it a whole burst again each time it came back. Each host has two buckets among many instead,
// picked by a hash with a key of this run's own, and spends from both: a flood in thousands of names drains some
// buckets, and only a host whose two buckets are both among those waits with it.
struct host_budget_t {
    double burst, rate;

    struct bucket_t {
        double time = -1; // of the last change; below 0 while unused, and full
        double left = 0;
    };
    std::array<bucket_t, 4096> buckets{};

    // What the host may spend now.
    double left(const vqnetaddress_t& peer);
    void spend(const vqnetaddress_t& peer);

private:
    std::array<bucket_t*, 2> of(const vqnetaddress_t& peer);
};

struct netconn_challenge_t {
    vqnetaddress_t address;
    double time = -1;
    challenge_text_t text;
};

mutex_t peers_mutex;
std::array<netconn_challenge_t, 128> challenges;
std::array<netconn_floodentry_t, 16> connect_attempts; // by host: their ports are 0
host_budget_t query_replies{.burst = 10, .rate = 10};
host_budget_t challenge_replies{.burst = 10, .rate = 10};
host_budget_t rcon_refusals{.burst = 10, .rate = 1}; // a password can be guessed only this fast
std::vector<std::string> ext_responses[2];           // by side, oldest first

template <typename Entry, size_t Size>
Entry* Find(std::array<Entry, Size>& table, const vqnetaddress_t& address)
{
    const auto found = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.address == address; });
    return found != table.end() && address.type != vqnetaddresstype_t::none ? &*found : nullptr;
}

template <typename Entry, size_t Size>
Entry& Oldest(std::array<Entry, Size>& table)
{
    return *std::min_element(table.begin(), table.end(),
                             [](const Entry& a, const Entry& b) { return a.time < b.time; });
}

vqnetaddress_t HostOf(const vqnetaddress_t& address)
{
    return {address.type, address.host};
}

uint64_t Mixed(uint64_t value)
{
    value += 0x9e3779b97f4a7c15;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9;
    value = (value ^ (value >> 27)) * 0x94d049bb133111eb;
    return value ^ (value >> 31);
}

// Unknown to a stranger, who could otherwise name the hosts that share a player's buckets.
const std::array<uint64_t, 2>& BucketKeys()
{
    static const std::array<uint64_t, 2> keys = [] {
        std::array<unsigned char, 16> bytes;
        Sys_RandomBytes(bytes);
        std::array<uint64_t, 2> made{};
        for (size_t i = 0; i < bytes.size(); i++)
            made[i / 8] = made[i / 8] << 8 | bytes[i];
        return made;
    }();
    return keys;
}

std::array<host_budget_t::bucket_t*, 2> host_budget_t::of(const vqnetaddress_t& peer)
{
    uint64_t host = static_cast<uint64_t>(peer.type);
    for (const uint8_t byte : peer.host)
        host = host << 8 | byte;
    std::array<bucket_t*, 2> found;
    for (size_t i = 0; i < found.size(); i++) {
        bucket_t& bucket = buckets[Mixed(host ^ BucketKeys()[i]) % buckets.size()];
        bucket.left =
            bucket.time < 0 ? burst : std::min(burst, bucket.left + std::max(0.0, host_realtime - bucket.time) * rate);
        bucket.time = host_realtime;
        found[i] = &bucket;
    }
    return found;
}

double host_budget_t::left(const vqnetaddress_t& peer)
{
    const auto [first, second] = of(peer);
    return std::max(first->left, second->left);
}

void host_budget_t::spend(const vqnetaddress_t& peer)
{
    for (bucket_t* bucket : of(peer))
        bucket->left = std::max(0.0, bucket->left - 1);
}

// The entry that a new peer takes: the oldest of its host's own when the host holds its share already.
netconn_challenge_t& ChallengeToReplace(const vqnetaddress_t& peer)
{
    const auto same_host = [&](const netconn_challenge_t& e) { return e.address.same_host(peer); };
    if (std::count_if(challenges.begin(), challenges.end(), same_host) < MAX_CHALLENGES_PER_HOST)
        return Oldest(challenges);
    netconn_challenge_t* oldest = nullptr;
    for (netconn_challenge_t& entry : challenges) {
        if (same_host(entry) && (!oldest || entry.time < oldest->time))
            oldest = &entry;
    }
    return *oldest;
}

// Printable, and without what has a meaning in info strings, formats or commands.
challenge_text_t RandomChallenge()
{
    challenge_text_t text;
    while (text.room() > 0) {
        std::array<unsigned char, 64> bytes;
        Sys_RandomBytes(bytes);
        for (const unsigned char byte : bytes) {
            const char c = static_cast<char>(byte & 0x7F);
            if (c > ' ' && c <= '~' && !Contains("\\\"%/;", {&c, 1}))
                text += c;
        }
    }
    return text;
}

} // namespace

challenge_text_t NetConn_IssueChallenge(const vqnetaddress_t& peer)
{
    lock_guard_t lock(peers_mutex);
    netconn_challenge_t* entry = Find(challenges, peer);
    if (!entry) {
        entry = &ChallengeToReplace(peer);
        entry->address = peer;
        entry->text = RandomChallenge();
    }
    entry->time = host_realtime;
    return entry->text;
}

bool NetConn_CheckChallenge(const vqnetaddress_t& peer, std::string_view challenge)
{
    lock_guard_t lock(peers_mutex);
    const netconn_challenge_t* entry = Find(challenges, peer);
    return entry && entry->text == challenge;
}

void NetConn_UseUpChallenge(const vqnetaddress_t& peer)
{
    lock_guard_t lock(peers_mutex);
    if (netconn_challenge_t* entry = Find(challenges, peer))
        *entry = {};
}

bool NetConn_CheckConnectFlood(const vqnetaddress_t& peer)
{
    lock_guard_t lock(peers_mutex);
    netconn_floodentry_t* entry = Find(connect_attempts, HostOf(peer));
    // A refused attempt does not lengthen the block: a second player behind the same address, whose client asks
    // again every second, would otherwise wait for as long as the first one plays.
    if (entry && entry->time + net_connectfloodblockingtimeout.value > host_realtime)
        return true;
    if (!entry)
        entry = &Oldest(connect_attempts);
    *entry = {HostOf(peer), host_realtime};
    return false;
}

void NetConn_ClearConnectFlood(const vqnetaddress_t& peer)
{
    lock_guard_t lock(peers_mutex);
    if (netconn_floodentry_t* entry = Find(connect_attempts, HostOf(peer)))
        *entry = {};
}

namespace {

bool SpendReply(host_budget_t& budget, const vqnetaddress_t& peer)
{
    if (peer.is_loopback())
        return false;
    lock_guard_t lock(peers_mutex);
    if (budget.left(peer) < 1)
        return true;
    budget.spend(peer);
    return false;
}

} // namespace

bool NetConn_CheckQueryFlood(const vqnetaddress_t& peer)
{
    return SpendReply(query_replies, peer);
}

bool NetConn_CheckChallengeFlood(const vqnetaddress_t& peer)
{
    return SpendReply(challenge_replies, peer);
}

bool NetConn_RconMayTry(const vqnetaddress_t& peer)
{
    lock_guard_t lock(peers_mutex);
    return peer.is_loopback() || rcon_refusals.left(peer) >= 1;
}

void NetConn_RconRefused(const vqnetaddress_t& peer)
{
    lock_guard_t lock(peers_mutex);
    rcon_refusals.spend(peer);
}

void NetConn_StoreExtResponse(net_side_t side, const vqnetaddress_t& from, std::string_view text)
{
    fixed_string_t<MAX_PACKETFRAGMENT> line;
    line.appendf(side == net_side_t::client ? "\"%s\" " : "'%s' ", VQNET_AddressToString(from).c_str());
    line += UpToZero(text);

    lock_guard_t lock(peers_mutex);
    std::vector<std::string>& queue = ext_responses[static_cast<int>(side)];
    if (queue.size() == MAX_EXT_RESPONSES)
        queue.erase(queue.begin());
    queue.emplace_back(line.view());
}

std::string NetConn_TakeExtResponse(net_side_t side)
{
    lock_guard_t lock(peers_mutex);
    std::vector<std::string>& queue = ext_responses[static_cast<int>(side)];
    if (queue.empty())
        return {};
    std::string oldest = std::move(queue.front());
    queue.erase(queue.begin());
    return oldest;
}
