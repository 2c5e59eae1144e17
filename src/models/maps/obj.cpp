// Wavefront OBJ: a static mesh in text, with one surface for each material.
#include "core/error.h"
#include "models/collision/operations.h"
#include "models/formats/mesh_skins.h"
#include "models/loader.h"
#include "models/maps/map_formats.h"
#include "models/mesh/position_hash.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

constexpr size_t MAX_MATERIALS = 8192;
// A face of n corners makes n - 2 triangles of a few hundred bytes each, the mesh, its neighbours and the collision
// hierarchy together, and a corner may be written in two bytes. A file as real models are written spends more than
// this on each triangle, if only on its corners' vertices.
constexpr size_t LEAST_TEXT_PER_TRIANGLE = 4;
// A material is known by as much of its name as a skin file keeps of the mesh names it gives.
constexpr size_t MAX_MATERIAL_NAME = decltype(skinfile_replacement_t::mesh_name)::capacity();

struct corner_t {
    vec3_t position, normal;
    vec2_t texcoord;

    bool operator==(const corner_t&) const = default;
};

struct corner_hash_t {
    size_t operator()(const corner_t& c) const
    {
        return Mod_HashPosition(c.position) + 3 * Mod_HashPosition(c.normal) +
               5 * Mod_HashPosition({c.texcoord.x, c.texcoord.y, 0});
    }
};

// The faces of one material, with equal corners welded.
struct material_t {
    std::string_view name;
    std::vector<corner_t> vertices = {};
    std::vector<int> elements = {};
    std::unordered_map<corner_t, int, corner_hash_t> index_of = {};

    void add(const corner_t& corner)
    {
        const auto [entry, is_new] = index_of.try_emplace(corner, static_cast<int>(vertices.size()));
        if (is_new)
            vertices.push_back(corner);
        elements.push_back(entry->second);
    }
};

// Takes the text up to a separator off the front, and the separator with it.
std::string_view TakeUntil(std::string_view& text, bool (*is_separator)(char))
{
    const std::string_view part = text.substr(0, std::find_if(text.begin(), text.end(), is_separator) - text.begin());
    text.remove_prefix(std::min(part.size() + 1, text.size()));
    return part;
}

// Empty at the end of the line.
std::string_view TakeWord(std::string_view& line)
{
    std::string_view word;
    while (word.empty() && !line.empty())
        word = TakeUntil(line, [](char c) { return static_cast<uint8_t>(c) <= ' '; });
    return word;
}

// A number that is not finite counts as 0: such a corner would be equal to none, itself included.
float TakeNumber(std::string_view& line)
{
    const float number = COM_ToFloat(TakeWord(line));
    return std::isfinite(number) ? number : 0;
}

// The file's y is up.
vec3_t TakeVector(std::string_view& line)
{
    const vec3_t v{TakeNumber(line), TakeNumber(line), TakeNumber(line)};
    return {v.x, v.z, v.y};
}

// Indices count from 1, or back from the latest. One that names nothing gives zeros.
template <typename T>
T TakeIndexed(std::string_view& corner, const std::vector<T>& list)
{
    const int64_t number = COM_ToInt(TakeUntil(corner, [](char c) { return c == '/'; }));
    const int64_t index = number < 0 ? std::ssize(list) + number : number - 1;
    return IsValidIndex(index, list) ? list[index] : T{};
}

class obj_parser_t {
public:
    obj_parser_t(const model_t& model, std::string_view text)
        : model(model), max_triangles(text.size() / LEAST_TEXT_PER_TRIANGLE)
    {
        while (!text.empty())
            parse_line(TakeUntil(text, [](char c) { return c == '\n' || c == '\r'; }));
    }

    std::vector<material_t> materials;
    box_t bounds = box_t::inverted();

private:
    void parse_line(std::string_view line)
    {
        const std::string_view keyword = TakeWord(line);
        if (keyword == "v")
            positions.push_back(TakeVector(line));
        else if (keyword == "vn")
            normals.push_back(TakeVector(line));
        else if (keyword == "vt")
            texcoords.push_back({TakeNumber(line), 1 - TakeNumber(line)});
        else if (keyword == "usemtl")
            use_material(TakeWord(line));
        else if (keyword == "f")
            parse_face(line);
    }

    void use_material(std::string_view name)
    {
        name = name.substr(0, MAX_MATERIAL_NAME);
        current = material_numbers.try_emplace(name, materials.size()).first->second;
        if (current == MAX_MATERIALS)
            Host_Error("Mod_LoadWavefrontOBJ: %s has too many materials", model.name.c_str());
        if (current == materials.size())
            materials.push_back({name});
    }

    void parse_face(std::string_view line)
    {
        if (materials.empty())
            use_material(model.name.view());
        corner_t first{}, previous{};
        int count = 0;
        for (std::string_view word = TakeWord(line); !word.empty(); word = TakeWord(line), count++) {
            corner_t corner;
            corner.position = TakeIndexed(word, positions);
            corner.texcoord = TakeIndexed(word, texcoords);
            corner.normal = TakeIndexed(word, normals);
            bounds.add(corner.position);
            if (count == 0)
                first = corner;
            if (count >= 2) {
                if (++triangle_count > max_triangles)
                    Host_Error("Mod_LoadWavefrontOBJ: %s has too many triangles for its size", model.name.c_str());
                for (const corner_t& c : {first, previous, corner})
                    materials[current].add(c);
            }
            previous = corner;
        }
    }

    const model_t& model;
    const size_t max_triangles;
    size_t triangle_count = 0;
    std::vector<vec3_t> positions, normals;
    std::vector<vec2_t> texcoords;
    std::unordered_map<std::string_view, size_t> material_numbers;
    size_t current = 0;
};

void BuildSurfaces(model_t& model, std::span<const material_t> materials)
{
    size_t vertex_count = 0, element_count = 0;
    for (const material_t& material : materials) {
        vertex_count += material.vertices.size();
        element_count += material.elements.size();
    }
    mesh_t& mesh = model.mesh = Mod_AllocMeshArrays(model.pool, vertex_count, element_count / 3, {.neighbors = true});
    model.surfaces = Mem_AllocArray<model_surface_t>(model.pool, materials.size());
    model.surface_count = static_cast<int>(materials.size());

    int vertex = 0, element = 0;
    for (size_t i = 0; i < materials.size(); i++) {
        model_surface_t& surface = model.surfaces[i];
        surface.texture = &model.textures[i];
        surface.first_vertex = vertex;
        surface.vertex_count = static_cast<int>(materials[i].vertices.size());
        surface.first_triangle = element / 3;
        surface.triangle_count = static_cast<int>(materials[i].elements.size() / 3);
        for (int index : materials[i].elements)
            mesh.elements32[element++] = surface.first_vertex + index;
        for (const corner_t& corner : materials[i].vertices) {
            mesh.vertex3f[vertex] = corner.position;
            mesh.normal3f[vertex] = corner.normal;
            mesh.texcoord2f[vertex++] = corner.texcoord;
        }
        surface.bounds = Math_BoxFromPoints(surface.vertices(mesh));
    }
}

void FinishMesh(mesh_t& mesh)
{
    if (mesh.vertex_count > 0 && IsZero(mesh.normal3f[0]))
        Mod_BuildNormals(0, mesh.vertex_count, mesh.vertex3f, mesh.elements32, mesh.normal3f, true);
    Mod_BuildTangents(0, mesh.vertex_count, mesh.vertex3f, mesh.texcoord2f, mesh.normal3f, mesh.elements32,
                      mesh.svector3f, mesh.tvector3f, true);
    Mod_FindTriangleNeighbors(mesh.neighbors, mesh.elements32);
    Mod_FillShortElements(mesh);
}

} // namespace

void Mod_LoadWavefrontOBJ(model_t& model, bytes_t file)
{
    model.type = MODEL_OBJ;
    model.format_name = "OBJ";
    model.is_brush_model = true;

    obj_parser_t obj(model, UpToZero(AsText(file)));
    if (obj.bounds == box_t::inverted()) {
        obj.materials.clear();
        obj.bounds = {};
    }
    std::vector<mesh_part_t> parts;
    for (const material_t& material : obj.materials)
        parts.push_back({material.name, material.name});
    Mod_Alias_LoadSkins(model, parts, {});

    Mod_SetBoundsFromBox(model, obj.bounds);
    BuildSurfaces(model, obj.materials);
    FinishMesh(model.mesh);
    Mod_SortSurfacesByTexture(model);
    Mod_BuildSurfaceCollisionBIH(model);
    Mod_InstallMeshTraces(model);
}
