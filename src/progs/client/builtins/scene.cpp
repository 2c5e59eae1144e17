// The builtins with which the client-side program builds and renders its views.
#include "client/world/scene.h"
#include "client/client.h"
#include "client/world/update.h"
#include "core/console.h"
#include "core/system.h"
#include "lighting/rtlight.h"
#include "net/protocol/view.h"
#include "platform/vid.h"
#include "presentation/screen/screen.h"
#include "presentation/view/view.h"
#include "progs/client/builtins/builtins.h"
#include "progs/client/entities.h"
#include "progs/client/layout.h"
#include "progs/client/polygons.h"
#include "render/backend/viewport.h"
#include "render/cvars/screen.h"
#include "render/draw/draw.h"
#include "render/frame/frame.h"
#include "render/refresh.h"
#include "vm/builtins/builtin.h"

#include <cmath>

namespace {

constexpr int LIGHT_NOSHADOW = 1, LIGHT_CORONA = 2;

// What a look at an entity in the pass of addentities costs, in statements: about what it takes. A loop of that
// builtin over a program's thousands of entities would otherwise go on for hours within every limit.
constexpr size_t ENTITY_VISIT_STATEMENTS = 8;
// What rendering a view costs, in statements: about what the smallest takes, a room with nothing in it. A loop of
// renders would otherwise hold the frame for hours within every limit.
constexpr size_t RENDER_STATEMENTS = 100000;

// How far from the window's corner a view rectangle may reach, in pixels: far beyond any window, and near enough that
// the renderer's sums of a few of its values (the flip to rows counted upwards, the far edges) never overflow.
constexpr int MAX_VIEW_PIXELS = 1 << 24;

// Rendering work is the engine's, and is kept out of the time that the profile gives CSZC_UpdateView.
class [[nodiscard]] engine_time_t {
public:
    engine_time_t() = default;
    ~engine_time_t()
    {
        if (const prvm_func_t view = prog->func.CSZC_UpdateView)
            prog->functions[view.number].total_time -= Sys_DoubleTime() - start;
    }
    engine_time_t(const engine_time_t&) = delete;
    engine_time_t& operator=(const engine_time_t&) = delete;

private:
    double start = Sys_DoubleTime();
};

float Aspect()
{
    return static_cast<float>(vid.width) / std::max(vid.height, 1) / SCR_PixelHeight();
}

void RebuildViewMatrices()
{
    r_refresh.view.matrix = Matrix4x4_CreateFromOriginAnglesScale(cl_program.view_origin, cl_program.view_angles, 1);
    viewmodel_matrix =
        Matrix4x4_CreateFromOriginAnglesScale(cl_program.view_origin, cl_program.view_angles, cl_viewmodel_scale.value);
}

float HalfAngleTangent(float degrees)
{
    return std::tan(degrees * static_cast<float>(M_PI) / 360);
}

void SetFieldOfView(std::optional<float> horizontal, std::optional<float> vertical)
{
    render_view_t& view = r_refresh.view;
    if (horizontal) {
        view.frustum_x = HalfAngleTangent(*horizontal);
        view.ortho_x = *horizontal;
    }
    if (vertical) {
        view.frustum_y = HalfAngleTangent(*vertical);
        view.ortho_y = *vertical;
    }
}

void SetViewOrigin(int axis, float value)
{
    cl_program.view_origin[axis] = value;
    RebuildViewMatrices();
}

void SetViewAngle(int axis, float value)
{
    cl_program.view_angles[axis] = value;
    RebuildViewMatrices();
}

// The player's own angles outlive the frame and the program: one that is no number would leave the view lost for the
// rest of the level, as turning cannot mend it, so such a value leaves its angle as it was.
void SetInputAngle(int axis, float degrees)
{
    if (std::isfinite(degrees))
        cl.viewangles[axis] = degrees;
}

// The numbers of setview's parameters, as the client program's definitions name them. A parameter that sets one
// axis follows the one that sets all three, in the order x, y, z or pitch, yaw, roll.
enum class view_parameter_t {
    corner = 1,
    x,
    y,
    size,
    width,
    height,
    rectangle,
    fov,
    fov_x,
    fov_y,
    origin,
    origin_x,
    origin_y,
    origin_z,
    angles,
    pitch,
    yaw,
    roll,
    draw_world,
    draw_status_bar,
    draw_crosshair,
    input_angles = 33,
    input_pitch,
    input_yaw,
    input_roll,
    perspective = 200,
    clear_screen,
};

bool IsRectangleParameter(int number)
{
    using enum view_parameter_t;
    return number >= static_cast<int>(corner) && number <= static_cast<int>(rectangle);
}

int AxisOf(view_parameter_t parameter, view_parameter_t first_axis)
{
    return static_cast<int>(parameter) - static_cast<int>(first_axis);
}

// False for a number that names no parameter.
bool SetViewParameter(int number, vec3_t v, vec3_t w)
{
    using enum view_parameter_t;
    render_view_t& view = r_refresh.view;
    const float k = v.x;
    const auto integer = [](float value) { return Clamp(SaturateToInt(value), -MAX_VIEW_PIXELS, MAX_VIEW_PIXELS); };
    switch (const auto parameter = static_cast<view_parameter_t>(number)) {
    case corner: view.x = integer(v.x), view.y = integer(v.y); return true;
    case x: view.x = integer(k); return true;
    case y: view.y = integer(k); return true;
    case size: view.width = integer(v.x), view.height = integer(v.y); return true;
    case width: view.width = integer(k); return true;
    case height: view.height = integer(k); return true;
    case rectangle:
        view.x = integer(v.x), view.y = integer(v.y), view.width = integer(w.x), view.height = integer(w.y);
        return true;
    case fov: SetFieldOfView(v.x, v.y); return true;
    case fov_x: SetFieldOfView(k, std::nullopt); return true;
    case fov_y: SetFieldOfView(std::nullopt, k); return true;
    case origin: cl_program.view_origin = v, RebuildViewMatrices(); return true;
    case origin_x:
    case origin_y:
    case origin_z: SetViewOrigin(AxisOf(parameter, origin_x), k); return true;
    case angles: cl_program.view_angles = v, RebuildViewMatrices(); return true;
    case pitch:
    case yaw:
    case roll: SetViewAngle(AxisOf(parameter, pitch), k); return true;
    case draw_world: cl.draw_world = k != 0; return true;
    case draw_status_bar: cl.draw_engine_sbar = k != 0; return true;
    case draw_crosshair: cl.draw_crosshair = k != 0; return true;
    case input_angles:
        for (int axis = 0; axis < 3; axis++)
            SetInputAngle(axis, v[axis]);
        return true;
    case input_pitch:
    case input_yaw:
    case input_roll: SetInputAngle(AxisOf(parameter, input_pitch), k); return true;
    case perspective: view.use_perspective = k != 0; return true;
    case clear_screen: view.overlay = k == 0; return true;
    }
    return false;
}

// A camera's function runs while the renderer draws the scene: clearing it, adding to it or drawing it again from
// there would change what the renderer is amid drawing, and a view drawn within a view would nest without end.
bool SceneIsBeingDrawn(const char* builtin = __builtin_FUNCTION())
{
    if (cl_program.transforming_view)
        VM_Warning("%s: %s may not change the scene from a camera's function\n", builtin, prog->name());
    return cl_program.transforming_view;
}

} // namespace

void VM_CL_R_ClearScene()
{
    VM_ExpectArgs(0);
    if (SceneIsBeingDrawn())
        return;
    // A new scene is being composed: polygons from here on belong to it, not to the 2D layer drawn so far.
    Draw_Finish();
    r_refresh.scene.clear_lists();
    render_view_t& view = r_refresh.view;
    view.x = view.y = view.z = 0;
    view.width = vid.width;
    view.height = vid.height;
    view.depth = 1;
    view.use_perspective = view.clear_first = true;
    view.overlay = false;
    cl.draw_world = true;
    cl.draw_engine_sbar = cl.draw_crosshair = false;

    const float tangent = HalfAngleTangent(scr_fov.value) * 0.75f * cl.viewzoom;
    view.frustum_y = tangent * r_refresh.frustumscale_y;
    view.frustum_x = tangent * Aspect() * r_refresh.frustumscale_x;
    view.ortho_y = scr_fov.value * 0.75f;
    view.ortho_x = scr_fov.value * 0.75f * Aspect();
}

void VM_CL_R_AddEntities()
{
    VM_ExpectArgs(1);
    if (SceneIsBeingDrawn())
        return;
    const engine_time_t engine_time;
    const int mask = VM_ArgInt(0);
    CL_AddEntitiesToScene(mask);
    CL_AddLightsToScene();
    prog->globals[cl_global.time] = static_cast<float>(cl.time);
    // Entities that the think and pre-draw functions spawn are seen in the same pass.
    for (int number = 1; number < prog->num_edicts; number++) {
        prvm_edict_t& ent = prog->edicts[number];
        if (ent.free)
            continue;
        CSZC_Think(ent);
        if (ent.free)
            continue;
        CSZC_Predraw(ent);
        if (!ent.free && (SaturateToInt(ent[cl_field.drawmask]) & mask))
            CSZC_AddRenderEntity(ent, number);
    }
    VM_ChargeStatements(static_cast<size_t>(prog->num_edicts) * ENTITY_VISIT_STATEMENTS);
}

void VM_CL_R_AddEntity()
{
    VM_ExpectArgs(1);
    if (SceneIsBeingDrawn())
        return;
    const engine_time_t engine_time;
    CSZC_AddRenderEntity(VM_ArgEdict(0), 0);
}

void VM_CL_R_SetView()
{
    VM_ExpectArgs(2, 3);
    const int parameter = VM_ArgInt(0);
    const bool known = SetViewParameter(parameter, VM_ArgVector(1), VM_ArgCount() == 3 ? VM_ArgVector(2) : vec3_t{});
    if (!known)
        VM_Warning("VM_CL_R_SetView : unknown parm %i\n", parameter);
    // 2D drawing covers the view rectangle: one that the program sets over drawing already begun is the one that the
    // drawing after it covers, as it would be had the drawing begun after it.
    if (known && IsRectangleParameter(parameter) && r_refresh.draw2d_active)
        Draw_Begin2D();
    VM_ReturnFloat(known);
}

void VM_CL_R_RenderScene()
{
    VM_ExpectArgs(0);
    if (SceneIsBeingDrawn())
        return;
    const engine_time_t engine_time;
    CL_UpdateNetworkEntitiesForScene();
    // Whether the world is drawn is this view's choice; the next view of the frame makes its own.
    r_refresh.client.draw_world = cl.draw_world;
    R_RenderView();
    VM_ChargeStatements(RENDER_STATEMENTS);
    VM_Polygons_Clear();
    // What the program draws next goes over the finished view, polygons too, until it clears the scene again.
    Draw_Begin2D();
}

void VM_CL_R_AddDynamicLight()
{
    VM_ExpectArgs(3, 8);
    render_scene_t& scene = r_refresh.scene;
    if (SceneIsBeingDrawn() || scene.light_count >= MAX_SCENE_LIGHTS)
        return;
    const engine_time_t engine_time;
    const auto& globals = prog->globals;
    const float radius = R_RTLight_HeldRadius(VM_ArgFloat(1));
    const matrix4x4_t matrix =
        Matrix4x4_FromVectors(globals[cl_global.v_forward] * radius, globals[cl_global.v_right] * -radius,
                              globals[cl_global.v_up] * radius, VM_ArgVector(0));

    light_properties_t light{.color = VM_ArgVector(2), .corona = 1};
    if (VM_ArgCount() >= 4) {
        light.style = VM_ArgInt(3);
        if (light.style >= MAX_SCENE_LIGHTSTYLES) {
            Con_DevPrintf("VM_CL_R_AddDynamicLight: out of bounds lightstyle index %i\n", light.style);
            light.style = -1;
        }
    }
    if (VM_ArgCount() >= 5)
        light.cubemapname = VM_ArgString(4);
    if (VM_ArgCount() >= 6) {
        const int flags = VM_ArgInt(5);
        light.shadow = !(flags & LIGHT_NOSHADOW);
        light.corona = (flags & LIGHT_CORONA) ? 1 : 0;
    }
    rtlight_t* record = scene.add_temp_light();
    if (record)
        R_RTLight_Update(*record, false, matrix, light);
}

void VM_CL_project()
{
    VM_ExpectArgs(1);
    const render_view_t& view = r_refresh.view;
    vec3_t p = Matrix4x4_Transform(Matrix4x4_Invert_Simple(view.matrix), VM_ArgVector(0));
    if (v_flipped.integer)
        p.y = -p.y;
    const float x = (view.x + view.width * 0.5f * (1 + (p.y / p.x) / -view.frustum_x)) * vid_conwidth.integer /
                    std::max(vid.width, 1);
    const float y = (view.y + view.height * 0.5f * (1 + (p.z / p.x) / -view.frustum_y)) * vid_conheight.integer /
                    std::max(vid.height, 1);
    VM_ReturnVector({x, y, p.x});
}

void VM_CL_unproject()
{
    VM_ExpectArgs(1);
    const render_view_t& view = r_refresh.view;
    vec3_t point = VM_ArgVector(0);
    const float to_pixels_x = static_cast<float>(vid.width) / std::max(vid_conwidth.integer, 1);
    const float to_pixels_y = static_cast<float>(vid.height) / std::max(vid_conheight.integer, 1);
    if (v_flipped.integer)
        point.x = (2.0f * view.x + view.width) / to_pixels_x - point.x;
    const float px = point.x * to_pixels_x, py = point.y * to_pixels_y, depth = point.z;
    const vec3_t local{depth, -(2 * (px - view.x) / std::max(view.width, 1) - 1) * depth * view.frustum_x,
                       -(2 * (py - view.y) / std::max(view.height, 1) - 1) * depth * view.frustum_y};
    VM_ReturnVector(Matrix4x4_Transform(view.matrix, local));
}
