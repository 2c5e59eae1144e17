/*
 * Keeps a fixed table of modules and runs their callbacks. Registration fills the slots in order,
 * starting walks them forwards and shutdown backwards, so a module can rely on those registered
 * before it. The `active` flag pairs each start with one shutdown.
 */
#include "render/modules.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/error.h"
#include "core/progress.h"
#include "fs/images/palette.h"
#include "render/textures/skin_frame.h"

namespace {

constexpr int MAX_RENDER_MODULES = 20;

std::array<render_module_t, MAX_RENDER_MODULES> module_slots;
size_t module_count;

std::span<render_module_t> Modules()
{
    return std::span(module_slots).first(module_count);
}

void Run(void (*callback)())
{
    if (callback)
        callback();
}

} // namespace

void R_Modules_Init()
{
    Cmd_AddCommand("r_restart", R_Modules_Restart_f, "restarts renderer");
    R_RegisterModule("Palette", Palette_Load, nullptr);
}

void R_RegisterModule(const char* name, void (*start)(), void (*shutdown)(), void (*newmap)())
{
    // Names are compared by content. A repeat is reported and ignored, so the first callbacks
    // stay.
    for (const render_module_t& module : Modules()) {
        if (std::string_view(module.name) == name) {
            Con_Printf("R_RegisterModule: module \"%s\" registered twice\n", name);
            return;
        }
    }
    if (module_count == module_slots.size())
        Sys_Error("R_RegisterModule: ran out of renderer module slots (%i)", MAX_RENDER_MODULES);
    module_slots[module_count++] = {name, start, shutdown, newmap};
}

void R_StartModules()
{
    for (render_module_t& module : Modules()) {
        // The flag is set before the callback runs, and a module already running is not started
        // twice.
        if (std::exchange(module.active, true))
            Con_Printf("R_StartModules: module \"%s\" already active\n", module.name);
        else
            Run(module.start);
    }
}

void R_ShutdownModules()
{
    // Tests before decrementing, which keeps the unsigned index from wrapping: three modules give
    // 2, 1, 0, and none gives no pass.
    for (size_t i = module_count; i-- > 0;) {
        if (std::exchange(module_slots[i].active, false))
            Run(module_slots[i].shutdown);
    }
}

void R_Modules_Restart_f()
{
    Progress_StartVideo();
    Con_Print("restarting renderer\n");
    R_ShutdownModules();
    R_StartModules();
}

void R_Modules_NewMap()
{
    // Must precede the callbacks, whose marks decide what the purge below spares.
    R_SkinFrame_PrepareForPurge();
    for (const render_module_t& module : Modules()) {
        if (module.active)
            Run(module.newmap);
    }
    R_SkinFrame_Purge();
}
