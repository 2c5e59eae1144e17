/*
 * Plots the packets of a connection over the last few seconds, one graph for each direction, with
 * the bytes of the last second printed below. Each packet becomes a sample in shares of the graph,
 * and neighbouring samples are joined by one line per curve. The client's own pair is drawn first;
 * at a higher setting the pairs of the local server's clients follow, read under the server's
 * lock.
 */
#include "presentation/screen/net_graph.h"

#include "client/client.h"
#include "net/transport/connection.h"
#include "presentation/hud/info_lines.h"
#include "presentation/screen/layout.h"
#include "server/server.h"

#include <algorithm>

namespace {

cvar_t shownetgraph{CVAR_SAVE, "shownetgraph", "0",
                    "shows a graph of packet sizes and other information, 0 = off, 1 = show client netgraph, 2 = show "
                    "client and server netgraphs (when hosting a server)"};

constexpr vec2_t GRAPH_SIZE{120, 70};
constexpr float TEXT_SIZE = 8;
constexpr float FULL_HEIGHT_BYTES = 1500;
constexpr double SECONDS_SHOWN = 4;

// From one graph of a pair to the other, and from one pair to the next.
constexpr float GRAPH_PITCH = 122;
// A pair is 122 + 120 = 242 wide, which leaves a gap of 4 to the next.
constexpr vec2_t PAIR_PITCH{246, 82};

// In the order of drawing. The last three are stacked: each also counts those after it.
enum curve_t { CURVE_CHOKED, CURVE_LOST, CURVE_ACKS, CURVE_RELIABLE, CURVE_UNRELIABLE, CURVE_COUNT };
constexpr vec4_t curve_colors[CURVE_COUNT] = {DRAW_YELLOW, DRAW_RED, {0, 1, 0, 1}, DRAW_WHITE, {1, 0.5f, 0, 1}};

// In shares of the graph, from its lower left.
struct sample_t {
    float x;
    std::array<float, CURVE_COUNT> heights{};
};

sample_t SampleOf(const netgraphitem_t& packet)
{
    // Now is 1 and four seconds ago is 0, so a packet one second old lies at 0.75. Older ones come
    // out negative.
    sample_t sample{static_cast<float>(1 - (host_realtime - packet.time) / SECONDS_SHOWN)};
    // unreliable_bytes doubles as a marker for lost and choked packets, so it has to be tested
    // before it is used as a size.
    if (packet.unreliable_bytes == NETGRAPH_LOSTPACKET) {
        sample.heights[CURVE_LOST] = 1;
    } else if (packet.unreliable_bytes == NETGRAPH_CHOKEDPACKET) {
        sample.heights[CURVE_CHOKED] = 0.04f;
    } else {
        const auto height = [](int bytes) { return Clamp(static_cast<float>(bytes) / FULL_HEIGHT_BYTES, 0, 1); };
        sample.heights[CURVE_UNRELIABLE] = height(packet.unreliable_bytes);
        sample.heights[CURVE_RELIABLE] = height(packet.unreliable_bytes + packet.reliable_bytes);
        // With 300 unreliable, 150 reliable and 300 ack bytes the three heights are 0.2, 0.3 and
        // 0.5. Sums above 1500 bytes stay at the top edge.
        sample.heights[CURVE_ACKS] = height(packet.unreliable_bytes + packet.reliable_bytes + packet.ack_bytes);
    }
    return sample;
}

int BytesInLastSecond(const netgraph_t& graph)
{
    int total = 0;
    for (const netgraphitem_t& packet : graph.items) {
        if (packet.unreliable_bytes >= 0 && host_realtime - packet.time < 1)
            total += packet.unreliable_bytes + packet.reliable_bytes + packet.ack_bytes;
    }
    return total;
}

void SCR_DrawNetGraph_DrawGraph(vec2_t corner, std::string_view label, const netgraph_t& graph)
{
    Draw_Fill(corner, GRAPH_SIZE + vec2_t{0, 2 * TEXT_SIZE}, Black(0.5f));

    const auto point = [&](const sample_t& sample, int curve) {
        // Screen y grows downwards, so the height is turned over.
        return corner + vec2_t{GRAPH_SIZE.x * sample.x, GRAPH_SIZE.y * (1 - sample.heights[curve])};
    };
    // The items are treated as a ring: the last slot comes before the first, so the line between
    // those two is not missed.
    sample_t from = SampleOf(graph.items.back());
    for (const netgraphitem_t& packet : graph.items) {
        const sample_t to = SampleOf(packet);
        // Where the newest item is followed by the oldest, x jumps back, and that segment is
        // skipped. So is one that starts before the left edge.
        if (from.x >= 0 && from.x <= to.x && to.x <= 1) {
            for (int curve = 0; curve < CURVE_COUNT; curve++)
                Draw_Line(point(from, curve), point(to, curve), curve_colors[curve]);
        }
        from = to;
    }

    Draw_String(corner + vec2_t{0, GRAPH_SIZE.y}, label);
    Draw_String(corner + vec2_t{0, GRAPH_SIZE.y + TEXT_SIZE}, COM_FormatTemp("%i", BytesInLastSecond(graph)));
}

// They fill the screen in rows from the lower right, where the client's own pair is.
void DrawServerGraphs()
{
    // Held until the last graph is drawn, as the loop reads the server's clients and their
    // connections throughout.
    lock_guard_t lock(server_mutex);
    if (!sv.active)
        return;

    // The last column needs no gap, hence the 4: a width of 640 gives 644 / 246, so 2 columns. At
    // least one is kept, as the count divides below.
    const int columns = std::max(1, SaturateToInt((ScreenWidth() + 4) / PAIR_PITCH.x));
    // Place 0 is left to the client's own pair. With 2 columns, place 1 is to its left and place 2
    // starts the row above.
    int place = 1;
    for (const sv_client_t& client : sv_static.clients) {
        // An empty slot takes no place, so the pairs stay close together.
        if (!client.connection)
            continue;
        const int column = place % columns, row = place / columns;
        const vec2_t corner{ScreenWidth() + 4 - PAIR_PITCH.x * (column + 1),
                            ScreenHeight() - 44 - PAIR_PITCH.y * (row + 1)};
        SCR_DrawNetGraph_DrawGraph(corner, client.name.view(), client.connection->outgoing_netgraph);
        SCR_DrawNetGraph_DrawGraph(corner + vec2_t{GRAPH_PITCH, 0}, "", client.connection->incoming_netgraph);
        place++;
    }
}

} // namespace

void SCR_NetGraph_Init()
{
    Cvar_RegisterVariable(shownetgraph);
}

void SCR_DrawNetGraph()
{
    const netconn_t* connection = cl_static.server_connection;
    if (!shownetgraph || !connection || cl_static.state != ca_connected)
        return;

    const vec2_t corner{ScreenWidth() - GRAPH_SIZE.x, ScreenHeight() - sbar_info_pos.integer - 126};
    SCR_DrawNetGraph_DrawGraph(corner - vec2_t{GRAPH_PITCH, 0}, "incoming", connection->incoming_netgraph);
    SCR_DrawNetGraph_DrawGraph(corner, "outgoing", connection->outgoing_netgraph);
    if (shownetgraph.integer > 1)
        DrawServerGraphs();
}
