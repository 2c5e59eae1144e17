// Whatever owns GL objects is a module: it makes them when the renderer starts and frees them when it stops.
#pragma once

struct render_module_t {
    const char* name;
    void (*start)();
    void (*shutdown)();
    void (*newmap)();
    bool active = false;
};

// Registers r_restart and the module "Palette". Comes before any other module.
void R_Modules_Init();

// Modules start in the order of registration and stop in reverse. `name` must last. Any callback may be null.
void R_RegisterModule(const char* name, void (*start)(), void (*shutdown)(), void (*newmap)() = nullptr);

// Both need the GL context.
void R_StartModules();
void R_ShutdownModules();
void R_Modules_Restart_f();

// Once a new level's models are loaded. Skin frames that no module uses or marks in its callback lose their textures.
void R_Modules_NewMap();
