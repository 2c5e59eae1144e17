#include "mapbuilder/source.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "mapbuilder/faces.h"
#include "mapbuilder/shapes.h"

namespace tools {
namespace {

// Not a runtime_error, so that enclosing statements do not add their own line numbers.
struct located_error_t {
    std::string text;
};

const char* SideName(const xyz_t& normal)
{
    constexpr const char* NAMES[3][2] = {{"west", "east"}, {"south", "north"}, {"bottom", "top"}};
    const int axis = map_plane_t{normal}.major_axis();
    return NAMES[axis][normal[axis] > 0];
}

// A side is cut into faces of at most MAX_FACE_TEXELS each way. A texture painted finer than a side can hold (a slip
// such as scale=0.000001) would make faces until the builder ran out of memory, long before the map's format refused
// them; no map of either format holds this many faces.
void CheckFaceCount(const paint_t& paint, const polygon_t& polygon)
{
    constexpr double MOST_FACES_A_SIDE = 1 << 20;
    const auto pieces = [&](const map_plane_t& axis) {
        double lowest = INFINITY, highest = -INFINITY;
        for (const xyz_t& point : polygon) {
            lowest = std::min(lowest, axis.height(point));
            highest = std::max(highest, axis.height(point));
        }
        return std::floor((highest - lowest) / MAX_FACE_TEXELS) + 1;
    };
    if (!(pieces(paint.s) * pieces(paint.t) <= MOST_FACES_A_SIDE))
        throw std::runtime_error(
            "the texture \"" + paint.texture +
            "\" is painted too finely for the side: its size or scale would cut the side into more "
            "faces than a map holds");
}

// Upright and not mirrored, for whoever looks at the side from `facing`.
paint_t Paint(const std::string& texture, const polygon_t& polygon, const xyz_t& facing, const keys_t& options)
{
    const int axis = map_plane_t{facing}.major_axis();
    const xyz_t down = axis == 2 ? -AXES[1] : -AXES[2];
    const xyz_t right = axis == 2 ? AXES[0] : down.cross(AXES[axis]) * (facing[axis] > 0 ? -1 : 1);
    paint_t paint = {texture, {}, {}, options.number("size", 64)};
    const double scale = options.number("scale", 1);
    if (!(paint.size >= 1 && std::isfinite(paint.size)) || !(scale != 0 && std::isfinite(scale)))
        throw std::runtime_error("a texture's size is a finite number of 1 or more, and its scale a finite number "
                                 "other than 0");
    const auto lay = [&](const xyz_t& direction, double shift) {
        const extent_t extent = Extent(polygon);
        const double a = extent.mins.dot(direction), b = extent.maxs.dot(direction);
        if (options.text("fit") != texture)
            return map_plane_t{direction / scale, -shift / scale};
        // Half a texel short at both ends, so that no rounding can change the number of light samples.
        const double density = (paint.size - 1) / std::abs(b - a);
        return map_plane_t{direction * density, std::min(a, b) * density - 0.5};
    };
    paint.s = lay(right, options.vector("shift").x);
    paint.t = lay(down, options.vector("shift").y);
    CheckFaceCount(paint, polygon);
    return paint;
}

// The engine tessellates a patch for collision into at most 65 x 65 points, and leaves out a patch that has as many
// control points or more: the level would lose it, and whoever walked on it would fall through.
constexpr int MOST_PATCH_POINTS = 65 * 65 - 1;

// The options of shapes and `textures`, and of `place`. Entities take keys of any name, but here another name is a
// misspelling, such as "bottm", that would otherwise be ignored.
constexpr std::string_view SHAPE_OPTIONS[] = {"top",   "bottom", "east",  "west",  "north", "south",
                                              "size",  "scale",  "shift", "fit",   "rise",  "up",
                                              "steps", "sides",  "axis",  "taper", "crown"};
constexpr std::string_view PLACE_OPTIONS[] = {"turn", "count", "step", "twist"};

// The keys that the builder and the bake read as numbers once the whole source is read, where a mistake in one could
// no longer be told with its line: they are read here, as their statement is. An infinite one would light the light
// maps black, or reach the engine's light files as "inf", and so would a finite one that the light files' rounding
// takes past a double; a shift or a size past a float is infinite in the map's texture planes.
constexpr std::string_view WORLD_NUMBERS[] = {"ambient", "_sunlight", "_sun", "gridsize"};
constexpr std::string_view TEXTURES_NUMBERS[] = {"size", "scale", "shift", "steps", "sides", "taper", "crown"};
constexpr std::string_view LAMP_NUMBERS[] = {"light", "_color", "_power", "style", "_corona", "_live"};
constexpr std::string_view PLACE_NUMBERS[] = {"turn", "step", "twist"};
constexpr std::string_view OWN_RANGES[] = {"steps", "sides", "style"}; // whose own messages say more

void CheckNumbers(const keys_t& keys, std::span<const std::string_view> names)
{
    for (const std::string_view name : names) {
        const xyz_t numbers = keys.vector(name);
        if (!std::isfinite(numbers.x + numbers.y + numbers.z))
            throw std::runtime_error(std::string(name) + "=\"" + keys.text(name) +
                                     "\" holds a number that is not finite");
        if (!(std::max({std::abs(numbers.x), std::abs(numbers.y), std::abs(numbers.z)}) <= MOST_COORDINATE) &&
            std::find(std::begin(OWN_RANGES), std::end(OWN_RANGES), name) == std::end(OWN_RANGES))
            throw std::runtime_error(std::string(name) + "=\"" + keys.text(name) +
                                     "\" is out of range: a number lies between -32000 and 32000");
    }
}

// The light grid of a Z3BSP map is laid from the map's lowest corner upward in steps of these sizes: one of 0 or of
// infinity would leave it empty, and a negative one would step away from the map for ever.
void CheckGridSize(const keys_t& world)
{
    const xyz_t cell = world.vector("gridsize", {1, 1, 1}); // a size not given keeps the builder's own
    if (!(std::min({cell.x, cell.y, cell.z}) > 0 && std::isfinite(cell.largest())))
        throw std::runtime_error("gridsize=\"" + world.text("gridsize") +
                                 "\" holds a size that is not a finite number above 0");
}

// The direction toward the sun, along which the builder and the bake step from each point of the map until it leaves
// the map: one of no length would never leave it.
void CheckSun(const keys_t& world)
{
    if (world.vector("_sun", AXES[2]).unit() == xyz_t{})
        throw std::runtime_error("_sun=\"" + world.text("_sun") +
                                 "\" points nowhere: the direction to the sun is not 0 0 0");
}

// How far a lamp's light reaches. The light maps take one of 0 or below for a single unit, which lights nothing.
void CheckRange(const keys_t& lamp)
{
    const double range = lamp.number("light", 300);
    if (!(range > 0 && std::isfinite(range)))
        throw std::runtime_error("light=" + lamp.text("light") + " is no range: a light reaches more than 0 units");
}

// A lamp's colour is red, green and blue. The builder and the engine both take a number left out as 1: "1 0.5", meant
// for orange, would light the map pink.
void CheckColor(const keys_t& lamp, const std::string& key)
{
    constexpr double LEFT_OUT = std::numeric_limits<double>::quiet_NaN();
    if (!lamp.text(key).empty() && std::isnan(lamp.vector(key, {LEFT_OUT, LEFT_OUT, LEFT_OUT}).z))
        throw std::runtime_error(key + "=\"" + lamp.text(key) +
                                 "\" is no colour: it takes three numbers, red, green and blue");
}

// A light map names each of its styles in a byte, in which 255 ends the list: a lamp of style 255, or of one that does
// not fit (-1, 300), would drop out of the light maps, or light them in another style than its real-time lamp.
void CheckStyle(const keys_t& lamp)
{
    constexpr double LAST_STYLE = 254;
    const double style = lamp.number("style");
    if (!(style >= 0 && style <= LAST_STYLE && style == std::floor(style)))
        throw std::runtime_error("style=" + lamp.text("style") + " is not a whole number from 0 to 254");
}

// How many times `place` builds its part. A slip of the keyboard (count=100000) would otherwise keep the builder busy
// for hours before anything was said; a row of the most copies spans the widest map at one copy every 64 units.
int CopyCount(const keys_t& options)
{
    constexpr int MOST_COPIES = 1000;
    const double count = options.number("count", 1);
    if (!(count >= 1 && count <= MOST_COPIES) || count != std::floor(count))
        throw std::runtime_error("count=" + options.text("count") + " is not a whole number from 1 to " +
                                 std::to_string(MOST_COPIES));
    return int(count);
}

class parser_t {
public:
    parser_t(const texture_check_t& known, size_t longest_texture_name)
        : known(known), longest_texture_name(longest_texture_name)
    {
    }

    map_source_t parse(std::string_view text)
    {
        map.entities.emplace_back().set("classname", "worldspawn");
        map.entity_lines.push_back(1);
        map.models.emplace_back();
        const std::vector<statement_t> statements = ReadStatements(text);
        try {
            run(statements);
        } catch (const located_error_t& error) {
            throw std::runtime_error(error.text);
        }
        if (map.models[0].structure.empty() && map.models[0].liquids.empty())
            throw std::runtime_error("1: the world needs a shape that can be seen");
        return std::move(map);
    }

private:
    using block_t = std::span<const statement_t>;

    // Removes from `rest` the statements up to the matching "end".
    static block_t TakeBlock(block_t& rest)
    {
        int depth = 1;
        for (size_t i = 0; i < rest.size(); i++) {
            const std::string& keyword = rest[i].words[0];
            depth += (keyword == "model" || keyword == "define") - (keyword == "end");
            if (depth == 0) {
                const block_t block = rest.first(i);
                rest = rest.subspan(i + 1);
                return block;
            }
        }
        throw std::runtime_error("\"end\" is missing");
    }

    void run(block_t rest)
    {
        while (!rest.empty()) {
            const statement_t& statement = rest.front();
            rest = rest.subspan(1);
            try {
                line = statement.line;
                words_t words = {statement.words};
                execute(words, statement.options, rest);
                words.finish();
            } catch (const std::runtime_error& error) {
                throw located_error_t{std::to_string(statement.line) + ": " + error.what()};
            }
        }
    }

    void execute(words_t& words, const keys_t& options, block_t& rest)
    {
        const std::string& keyword = words.word();
        constexpr std::string_view ENTITY_KEYWORDS[] = {"world", "model", "entity", "light", "define"};
        if (keyword == "place") {
            options.only(PLACE_OPTIONS);
            CheckNumbers(options, PLACE_NUMBERS);
        } else if (std::find(std::begin(ENTITY_KEYWORDS), std::end(ENTITY_KEYWORDS), keyword) ==
                   std::end(ENTITY_KEYWORDS)) {
            options.only(SHAPE_OPTIONS);
            CheckNumbers(options, TEXTURES_NUMBERS);
        }
        if (keyword == "world" || keyword == "model" || keyword == "entity" || keyword == "light")
            check_key_names(options);
        if (keyword == "world") {
            CheckGridSize(options); // which says more of a size that is not finite
            CheckNumbers(options, WORLD_NUMBERS);
            CheckSun(options);
            map.entities[0].overlay(options);
        } else if (keyword == "textures") {
            texture_defaults.overlay(options);
        } else if (keyword == "define")
            define(words.word(), TakeBlock(rest));
        else if (keyword == "place")
            place(words, options);
        else if (keyword == "model")
            add_model(words.word(), options, TakeBlock(rest));
        else if (keyword == "entity")
            add_point_entity(words.word(), words, options);
        else if (keyword == "light")
            add_light(words, options);
        else if (keyword == "patch")
            add_patch(words, with_defaults(options));
        else if (keyword == "end")
            throw std::runtime_error("\"end\" closes no \"model\" or \"define\"");
        else if (keyword == "room" || keyword == "carve")
            add_shape(keyword == "room" ? "box" : words.word(), true, words, with_defaults(options));
        else
            add_shape(keyword, false, words, with_defaults(options));
    }

    void warn(int at, const std::string& text) { map.warnings.push_back(std::to_string(at) + ": warning: " + text); }

    // A part defined in a part is defined again each time that part is built, which is no slip.
    void define(const std::string& name, block_t block)
    {
        const auto [first, is_new] = define_lines.try_emplace(name, line);
        if (!is_new && first->second != line)
            warn(line, "\"" + name + "\" is defined again, in place of its definition at line " +
                           std::to_string(first->second));
        first->second = line;
        parts[name] = block;
    }

    // The engine skips a key without a name, which is most likely a slip of the keyboard, as in " =200".
    void check_key_names(const keys_t& keys)
    {
        for (const auto& [key, value] : keys.pairs)
            if (key.empty())
                warn(line, "\"=" + value + "\" gives a key no name, and the engine leaves it out");
    }

    keys_t with_defaults(const keys_t& options) const
    {
        keys_t all = texture_defaults;
        all.overlay(options);
        return all;
    }

    void place(words_t& words, const keys_t& options)
    {
        const std::string& name = words.word();
        auto part = parts.extract(name); // while it runs it cannot place itself
        if (!part && placing.contains(name))
            throw std::runtime_error("\"" + name + "\" cannot place itself");
        if (!part)
            throw std::runtime_error("\"" + name + "\" is not defined");
        placing.insert(name);
        const int outer_place_line = place_line;
        place_line = place_line ? place_line : line;
        const placement_t outer = placement;
        const xyz_t origin = words.point();
        const int count = CopyCount(options);
        for (int i = 0; i < count; i++) {
            const rotation_t turn = rotation_t::About(AXES[2], options.number("turn") + i * options.number("twist"));
            placement = outer * placement_t{origin + options.vector("step") * i, turn};
            run(part.mapped());
        }
        placement = outer;
        place_line = outer_place_line;
        placing.erase(name);
        parts.insert(std::move(part));
    }

    keys_t& add_entity(const std::string& classname, const keys_t& options)
    {
        keys_t& entity = map.entities.emplace_back();
        map.entity_lines.push_back(line);
        entity.set("classname", classname);
        entity.overlay(options);
        if (classname.starts_with("light")) {
            CheckNumbers(entity, LAMP_NUMBERS);
            CheckColor(entity, "_color");
            CheckRange(entity);
            CheckStyle(entity);
        }
        if (const double angle = options.number("angle", -1); angle >= 0) { // negative angles mean up and down
            const double turn = 720 / FULL_TURN * std::atan2(placement.rotation.v.z, placement.rotation.w);
            entity.set("angle", FormatNumbers({std::fmod(std::round(turn) + angle + 720, 360)}));
        }
        return entity;
    }

    keys_t& add_point_entity(const std::string& classname, words_t& words, const keys_t& options)
    {
        const xyz_t origin = placement * words.point();
        keys_t& entity = add_entity(classname, options);
        entity.set("origin", FormatNumbers({origin.x, origin.y, origin.z}));
        return entity;
    }

    void add_light(words_t& words, keys_t options)
    {
        constexpr std::string_view SHORT_NAMES[] = {"color", "power"};
        CheckNumbers(options, SHORT_NAMES); // as they were written
        CheckColor(options, "color");
        for (auto& [key, value] : options.pairs)
            if (key == "color" || key == "power")
                key = "_" + key;
        keys_t& light = add_point_entity("light", words, options);
        light.set("light", FormatNumbers({words.number()}));
        CheckRange(light);
    }

    void add_model(const std::string& classname, const keys_t& options, block_t block)
    {
        if (model != 0)
            throw std::runtime_error("a model cannot hold another");
        model = map.models.size();
        map.models.emplace_back();
        add_entity(classname, options).set("model", "*" + std::to_string(model));
        run(block);
        const volume_t& volume = map.models[model];
        if (volume.structure.empty() && volume.liquids.empty())
            throw std::runtime_error("a model needs a shape that can be seen");
        model = 0;
    }

    void check(const std::string& texture) const
    {
        if (texture.size() > longest_texture_name)
            throw std::runtime_error("the texture name \"" + texture + "\" is longer than the " +
                                     std::to_string(longest_texture_name) + " characters that the map's format holds");
        if (known && !known(texture))
            throw std::runtime_error("no texture is called \"" + texture + "\"");
    }

    void add_patch(words_t& words, const keys_t& options)
    {
        const double repeat = options.number("size", 64) * options.number("scale", 1);
        patch_t patch = {words.word(), repeat, int(words.number()), int(words.number())};
        check(patch.texture);
        if (std::min(patch.width, patch.height) < 3 || patch.width % 2 == 0 || patch.height % 2 == 0 || model != 0)
            throw std::runtime_error("a patch belongs to the world and has an odd size of 3 or more each way");
        if (const long points = long(patch.width) * patch.height; points > MOST_PATCH_POINTS)
            throw std::runtime_error("a patch of " + std::to_string(patch.width) + " x " +
                                     std::to_string(patch.height) + " has " + std::to_string(points) +
                                     " control points, and the engine leaves out a patch of more than " +
                                     std::to_string(MOST_PATCH_POINTS) + ": split it into smaller patches");
        for (int i = 0; i < patch.width * patch.height; i++)
            patch.points.push_back(placement * words.point());
        patch.line = line;
        map.patches.push_back(patch);
    }

    void add_shape(const std::string& shape, bool carve, words_t& words, const keys_t& options)
    {
        if (shape == "brush") {
            const std::string& texture = words.word();
            std::vector<map_plane_t> planes;
            while (!words.rest.empty()) {
                const xyz_t point = words.point(), normal = words.point();
                if (normal == xyz_t{})
                    throw std::runtime_error("a side of the brush has no direction: its normal is 0 0 0");
                planes.push_back(map_plane_t::Through(point, normal));
            }
            return add_brush(planes, texture, carve, options);
        }
        if (ShapePlanes(shape, {{}, {1, 1, 1}}, options).empty())
            throw std::runtime_error("unknown statement \"" + shape + "\"");
        extent_t box;
        box.add(words.point());
        box.add(words.point());
        const std::string& texture = words.word();
        for (const std::vector<map_plane_t>& planes : ShapePlanes(shape, box, options))
            add_brush(planes, texture, carve, options);
    }

    void add_brush(std::vector<map_plane_t> planes, const std::string& texture, bool carve, const keys_t& options)
    {
        for (map_plane_t& plane : planes)
            plane = map_plane_t::Through(placement * (plane.normal * plane.dist), placement.rotation * plane.normal);
        map_brush_t brush = {convex_t::FromPlanes(planes), carve ? contents_t::empty : ContentsOfTexture(texture)};
        const xyz_t size = brush.shape.extent.size();
        if (brush.shape.sides.empty() || !(std::min({size.x, size.y, size.z}) > ON_PLANE))
            throw std::runtime_error("the shape encloses nothing");
        if (brush.shape.empty() || !(size.largest() <= 2 * MOST_COORDINATE))
            throw std::runtime_error("the shape is open: its sides do not close it in on every side");
        // As its numbers do; a shape placed far enough would otherwise go beyond the 16 bits of a Z1BSP map's boxes.
        const extent_t& extent = brush.shape.extent;
        if (!(std::max(-std::min({extent.mins.x, extent.mins.y, extent.mins.z}), extent.maxs.largest()) <=
              MOST_COORDINATE)) {
            const std::string beyond = "is placed beyond the map's room: it lies between -32000 and 32000";
            if (place_line) // where the part was put, which is what moves it, not where the part says it
                throw located_error_t{std::to_string(place_line) + ": the shape of line " + std::to_string(line) + " " +
                                      beyond};
            throw std::runtime_error("the shape " + beyond);
        }
        for (const side_t& side : brush.shape.sides) {
            const xyz_t& normal = side.plane.normal;
            const std::string name = options.text(SideName(placement.rotation.inverse() * normal), texture);
            check(name);
            brush.paints.push_back(Paint(name, side.polygon, carve ? -normal : normal, options));
        }

        volume_t& volume = map.models[model];
        if (carve && model == 0)
            volume.outside = contents_t::solid;
        if (carve || IsOpaque(brush.contents))
            volume.structure.push_back(brush);
        else
            (brush.contents == contents_t::clip ? volume.clips : volume.liquids).push_back(brush);
    }

    const texture_check_t& known;
    const size_t longest_texture_name;
    map_source_t map;
    std::map<std::string, block_t> parts;
    std::map<std::string, int> define_lines; // of the statement that defined each part last
    std::set<std::string> placing;           // the parts being built, taken out of `parts` meanwhile
    keys_t texture_defaults;
    placement_t placement;
    size_t model = 0;   // the one that shapes go into
    int line = 0;       // of the statement that runs
    int place_line = 0; // of the outermost `place` that builds it, or 0
};

} // namespace

contents_t ContentsOfTexture(std::string_view texture)
{
    constexpr std::pair<std::string_view, contents_t> PREFIXES[] = {
        {"*lava", contents_t::lava}, {"*slime", contents_t::slime}, {"*", contents_t::water},
        {"sky", contents_t::sky},    {"clip", contents_t::clip},
    };
    for (const auto& [prefix, contents] : PREFIXES)
        if (texture.starts_with(prefix))
            return contents;
    return contents_t::solid;
}

contents_t volume_t::contents_at(const xyz_t& point) const
{
    const auto last_holding = [&](const std::vector<map_brush_t>& brushes, contents_t fallback) {
        for (auto brush = brushes.rbegin(); brush != brushes.rend(); ++brush)
            if (brush->shape.contains(point))
                return brush->contents;
        return fallback;
    };
    const contents_t contents = last_holding(structure, outside);
    return contents == contents_t::empty ? last_holding(liquids, contents) : contents;
}

extent_t volume_t::extent() const
{
    extent_t all;
    for (const std::vector<map_brush_t>* brushes : {&structure, &liquids, &clips})
        for (const map_brush_t& brush : *brushes)
            all.add(brush.shape.extent);
    return all;
}

brush_columns_t::brush_columns_t(const volume_t& volume)
    : outside(volume.outside), extent(volume.extent()),
      width(std::max({extent.size().x, extent.size().y, 1.0}) / COLUMNS)
{
    for (auto [brushes, columns] : {std::pair(&volume.structure, &structure), {&volume.liquids, &liquids}}) {
        columns->resize(COLUMNS * COLUMNS);
        for (const map_brush_t& brush : *brushes)
            for (int y = cell(brush.shape.extent.mins.y, 1); y <= cell(brush.shape.extent.maxs.y, 1); y++)
                for (int x = cell(brush.shape.extent.mins.x, 0); x <= cell(brush.shape.extent.maxs.x, 0); x++)
                    (*columns)[y * COLUMNS + x].push_back(&brush);
    }
}

contents_t brush_columns_t::contents_at(const xyz_t& point) const
{
    const map_brush_t* solid = holding(point);
    const contents_t contents = solid ? solid->contents : outside;
    if (contents != contents_t::empty)
        return contents;
    const map_brush_t* liquid = last_holding(liquids, point);
    return liquid ? liquid->contents : contents;
}

// Of an x (axis 0) or a y (axis 1). A point beyond the volume goes with the column at its edge, which holds every brush
// that reaches as far.
int brush_columns_t::cell(double coordinate, int axis) const
{
    return int(std::clamp(std::floor((coordinate - extent.mins[axis]) / width), 0.0, COLUMNS - 1.0));
}

const map_brush_t* brush_columns_t::last_holding(const columns_t& columns, const xyz_t& point) const
{
    const std::vector<const map_brush_t*>& column = columns[cell(point.y, 1) * COLUMNS + cell(point.x, 0)];
    for (auto brush = column.rbegin(); brush != column.rend(); ++brush)
        if ((*brush)->shape.contains(point))
            return *brush;
    return nullptr;
}

std::string map_source_t::entity_text() const
{
    std::string text;
    for (const keys_t& entity : entities) {
        text += "{\n";
        for (const auto& [key, value] : entity.pairs)
            text += '"' + key + "\" \"" + value + "\"\n";
        text += "}\n";
    }
    return text;
}

map_source_t ParseMap(std::string_view text, const texture_check_t& known, size_t longest_texture_name)
{
    return parser_t(known, longest_texture_name).parse(text);
}

} // namespace tools
