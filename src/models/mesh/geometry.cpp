// Normals, texture directions, neighbours and clean-ups of indexed triangles.
#include "core/console.h"
#include "core/progress.h"
#include "models/mesh.h"

#include <algorithm>
#include <cmath>

namespace {

// Computes per-vertex normals and texture directions, finds which triangles share an edge, and
// checks or tidies vertices and elements. The vertex builders clear their range, add up one vector
// per triangle corner and normalise the sums; tangents also read finished normals, so those must
// come first. Neighbour search measures the range of the indices and from it picks a counting pass
// or a sort, both of which hand matching edge uses to PairEdge. Results go into arrays that the
// caller supplies, and scratch tables come from tempmempool.
constexpr float THIN_TRIANGLE_AREA = 0.001f; // of the squared cross product

// s and t as the triangle's own plane has them.
texture_vectors_t FaceVectors(const triangle_t& positions, const std::array<vec2_t, 3>& texcoords)
{
    const vec3_t e1 = positions[1] - positions[0], e2 = positions[2] - positions[0];
    const vec2_t d1 = texcoords[1] - texcoords[0], d2 = texcoords[2] - texcoords[0];
    // For positions (0,0,0), (0,1,0), (1,0,0) with texcoords (0,0), (0,1), (1,0) this gives s =
    // (1,0,0), t = (0,-1,0) and normal (0,0,1). So t points to where the coordinate falls, and the
    // normal faces the side from which the corners run clockwise.
    return {e2 * d1.y - e1 * d2.y, e2 * d1.x - e1 * d2.x, Cross(e2, e1)};
}

// Makes s point right and t up in the image, whichever way round the texture lies on the triangle.
texture_vectors_t Unmirrored(const texture_vectors_t& v)
{
    // A mirrored texture turns both vectors round. With (-1,0) as the third texcoord in the
    // example above, s is still (1,0,0) and t becomes (0,1,0); Cross(t, s) then opposes the
    // normal, and negating both gives s = (-1,0,0), t = (0,-1,0).
    return Dot(Cross(v.t, v.s), v.normal) < 0 ? texture_vectors_t{-v.s, -v.t, v.normal} : v;
}

vec3_t WithoutComponent(const vec3_t& v, const vec3_t& normal)
{
    return v - normal * Dot(v, normal);
}

// Steps round within one triangle: 3 goes to 4, 4 to 5, and 5 back to 3.
size_t NextCorner(size_t element)
{
    return element % 3 == 2 ? element - 2 : element + 1;
}

} // namespace

void Mod_ValidateElements(std::span<int> elements, int first_vertex, int vertex_count, source_position_t at)
{
    bool reported = false;
    for (int& element : elements) {
        // The lower bound is tested first, so the subtraction yields an offset from 0 up, and
        // first_vertex + vertex_count, which could overflow, is never formed.
        if (element >= first_vertex && element - first_vertex < vertex_count)
            continue;
        if (!std::exchange(reported, true))
            Con_Printf("Mod_ValidateElements: out of bounds elements detected at %s:%d\n", at.file, at.line);
        element = first_vertex;
    }
}

void Mod_BuildNormals(int first_vertex, int vertex_count, std::span<const vec3_t> vertex3f,
                      std::span<const int> elements, std::span<vec3_t> normal3f, bool area_weighting)
{
    const std::span<vec3_t> range = normal3f.subspan(first_vertex, vertex_count);
    // The loop below adds to these normals, so old values would leak into the result.
    std::fill(range.begin(), range.end(), vec3_t{});
    for (size_t i = 0; i + 2 < elements.size(); i += 3) {
        const int a = elements[i], b = elements[i + 1], c = elements[i + 2];
        // The length of this product is twice the triangle's area. Leaving it unnormalised is all
        // that area weighting takes.
        vec3_t normal = Cross(vertex3f[a] - vertex3f[b], vertex3f[c] - vertex3f[b]);
        if (!area_weighting)
            normal = Normalized(normal);
        for (int corner : {a, b, c})
            normal3f[corner] += normal;
    }
    for (vec3_t& normal : range)
        normal = Normalized(normal);
}

void Mod_BuildTangents(int first_vertex, int vertex_count, std::span<const vec3_t> vertex3f,
                       std::span<const vec2_t> texcoord2f, std::span<const vec3_t> normal3f,
                       std::span<const int> elements, std::span<vec3_t> svector3f, std::span<vec3_t> tvector3f,
                       bool area_weighting)
{
    std::fill_n(svector3f.begin() + first_vertex, vertex_count, vec3_t{});
    std::fill_n(tvector3f.begin() + first_vertex, vertex_count, vec3_t{});
    for (size_t i = 0; i + 2 < elements.size(); i += 3) {
        const int a = elements[i], b = elements[i + 1], c = elements[i + 2];
        // Mirroring is undone per triangle, before the sum, as the sign can't be recovered once
        // corners of several triangles are mixed.
        texture_vectors_t face = Unmirrored(
            FaceVectors({vertex3f[a], vertex3f[b], vertex3f[c]}, {texcoord2f[a], texcoord2f[b], texcoord2f[c]}));
        if (!area_weighting)
            face = {Normalized(face.s), Normalized(face.t), face.normal};
        for (int corner : {a, b, c}) {
            svector3f[corner] += face.s;
            tvector3f[corner] += face.t;
        }
    }
    for (int v = first_vertex; v < first_vertex + vertex_count; v++) {
        // The sum over several triangles generally leans out of the plane of the vertex normal.
        // Removing that part first and normalising last gives a unit direction at right angles to
        // a unit normal.
        svector3f[v] = Normalized(WithoutComponent(svector3f[v], normal3f[v]));
        tvector3f[v] = Normalized(WithoutComponent(tvector3f[v], normal3f[v]));
    }
}

texture_vectors_t Mod_TriangleTextureVectors(const triangle_t& positions, const std::array<vec2_t, 3>& texcoords)
{
    const texture_vectors_t face = FaceVectors(positions, texcoords);
    return Unmirrored({WithoutComponent(face.s, face.normal), WithoutComponent(face.t, face.normal), face.normal});
}

namespace {

// Two uses of one edge are neighbours when they belong to different triangles and run along it opposite ways.
void PairEdge(std::span<int> neighbors, std::span<const int> elements, uint32_t a, uint32_t b)
{
    // Both uses have the same two ends, so comparing one end settles the direction. In triangles
    // (0,1,2) and (2,1,3), elements 1 and 3 run 1 to 2 and 2 to 1, so neighbors[1] becomes 1 and
    // neighbors[3] becomes 0. The first test keeps a triangle that repeats a vertex from becoming
    // its own neighbour.
    if (a / 3 != b / 3 && elements[a] == elements[NextCorner(b)]) {
        neighbors[a] = b / 3;
        neighbors[b] = a / 3;
    }
}

// Sorting brings the uses of each edge together, however the indices are distributed.
void PairEdgesBySorting(std::span<int> neighbors, std::span<const int> elements)
{
    struct edge_t {
        uint64_t ends; // the lower vertex in the upper half
        uint32_t element;
    };
    pool_vector_t<edge_t> edges(tempmempool);
    edges.reserve(elements.size());
    for (uint32_t i = 0; i < elements.size(); i++) {
        const uint32_t from = elements[i], to = elements[NextCorner(i)];
        // Ordering the ends gives both directions one key: 7 to 3 and 3 to 7 both become 3 in the
        // upper half and 7 in the lower.
        edges.push_back({uint64_t{std::min(from, to)} << 32 | std::max(from, to), i});
    }
    std::sort(edges.begin(), edges.end(), [](const edge_t& a, const edge_t& b) { return a.ends < b.ends; });

    for (size_t first = 0, end = 0; first < edges.size(); first = end) {
        while (end < edges.size() && edges[end].ends == edges[first].ends)
            end++;
        // A single use is an open border, and with three or more no pair is preferred; both keep
        // the -1 filled in beforehand.
        if (end - first == 2)
            PairEdge(neighbors, elements, edges[first].element, edges[first + 1].element);
    }
}

// Where the indices are packed, as in every mesh the engine builds, each edge is filed under its lower vertex in one
// counting pass, and the uses of an edge are found among the few edges of that vertex.
void PairEdgesByVertex(std::span<int> neighbors, std::span<const int> elements, element_range_t range)
{
    struct edge_t {
        uint32_t higher; // the upper vertex
        uint32_t element;
    };
    const auto lower = [&](uint32_t i) {
        return static_cast<uint32_t>(std::min(elements[i], elements[NextCorner(i)]) - range.smallest);
    };
    // One entry for each vertex in the range and one more, so that starts[v + 1] is the end of the
    // edges of v even for the last vertex.
    pool_vector_t<uint32_t> starts(static_cast<size_t>(range.largest - range.smallest) + 2, tempmempool);
    // Counting one place further on makes the running sum yield starts: counts of 2, 0 and 1
    // become 0, 2, 2, 3.
    for (uint32_t i = 0; i < elements.size(); i++)
        starts[lower(i) + 1]++;
    for (size_t v = 1; v < starts.size(); v++)
        starts[v] += starts[v - 1];

    pool_vector_t<edge_t> edges(elements.size(), tempmempool);
    // Filling moves these cursors forward, so they are a copy; the pass below still needs the
    // original starts.
    pool_vector_t<uint32_t> filled(starts.begin(), starts.end() - 1, tempmempool);
    for (uint32_t i = 0; i < elements.size(); i++) {
        const int higher = std::max(elements[i], elements[NextCorner(i)]);
        edges[filled[lower(i)]++] = {static_cast<uint32_t>(higher - range.smallest), i};
    }

    for (size_t v = 0; v + 1 < starts.size(); v++) {
        const auto first = edges.begin() + starts[v], last = edges.begin() + starts[v + 1];
        // One or two edges need no sorting, since two equal ones are already adjacent.
        if (last - first > 2)
            std::sort(first, last, [](const edge_t& a, const edge_t& b) { return a.higher < b.higher; });
        for (auto group = first, end = first; group != last; group = end) {
            while (end != last && end->higher == group->higher)
                end++;
            if (end - group == 2)
                PairEdge(neighbors, elements, group[0].element, group[1].element);
        }
    }
}

} // namespace

void Mod_FindTriangleNeighbors(std::span<int> neighbors, std::span<const int> elements)
{
    // The pairing functions write only where they find a match.
    std::fill(neighbors.begin(), neighbors.end(), -1);
    const element_range_t range = Mod_GetElementRange(elements);
    // In 64 bits, because the distance between two extreme int indices can overflow an int.
    const int64_t vertex_span = int64_t{range.largest} - range.smallest;
    // The counting table grows with the index range, so it is used only while that is in
    // proportion to the elements. A lone triangle has a limit of 2 * 3 + 1024 = 1030; with indices
    // 0, 1 and 1000000 it is sorted instead.
    if (vertex_span < 2 * static_cast<int64_t>(elements.size()) + 1024)
        PairEdgesByVertex(neighbors, elements, range);
    else
        PairEdgesBySorting(neighbors, elements);
    Progress_KeepAlive();
}

element_range_t Mod_GetElementRange(std::span<const int> elements)
{
    // An empty list gives 0 to 0, just like a list that uses only vertex 0, so callers that care
    // must test for emptiness themselves.
    if (elements.empty())
        return {};
    element_range_t range{elements[0], elements[0]};
    for (int element : elements)
        range = {std::min(range.smallest, element), std::max(range.largest, element)};
    return range;
}

void Mod_SnapToGrid(std::span<vec3_t> vertices, float grid)
{
    // Flooring goes down for negatives too: with a grid of 0.25, -0.3 becomes -0.5 and not -0.25.
    // The grid must be above zero.
    for (vec3_t& v : vertices)
        v = vec3_t{std::floor(v.x / grid), std::floor(v.y / grid), std::floor(v.z / grid)} * grid;
}

int Mod_DropThinTriangles(std::span<int> elements, std::span<const vec3_t> vertices)
{
    size_t kept = 0;
    for (size_t i = 0; i < elements.size() / 3; i++) {
        const triangle_t t = Mod_GetTriangle(vertices, elements, i);
        // The squared length is four times the squared area. Perpendicular sides of 0.1 and 0.1
        // give 0.0001 and are dropped, while 0.2 and 0.2 give 0.0016 and are kept.
        if (LengthSquared(Cross(t[1] - t[0], t[2] - t[0])) >= THIN_TRIANGLE_AREA) {
            // Copying in place works because `kept` never exceeds `i`. Elements beyond the
            // returned count are leftovers, which the caller must cut off.
            for (size_t corner = 0; corner < 3; corner++)
                elements[3 * kept + corner] = elements[3 * i + corner];
            kept++;
        }
    }
    return static_cast<int>(kept);
}
