// The renderer with one virtual unit to a pixel, on a black screen.
#pragma once

#include "gl_support/renderer.h"
#include "render/backend/state.h"
#include "render/draw/text.h"

namespace test {

class screen_2d_t : public renderer_test_t {
protected:
    ~screen_2d_t() override { Console("loadfont default gfx/conchars"); }

    void open(const renderer_options_t& options = {})
    {
        start(options);
        set_units(vid.width, vid.height);
        R_Mesh_Start();
        clear();
    }

    static void set_units(int width, int height)
    {
        Cvar_SetValueQuick(vid_conwidth, width);
        Cvar_SetValueQuick(vid_conheight, height);
        Draw_Finish();
    }

    static void clear(float grey = 0) { Draw_Fill({0, 0}, {4096, 4096}, {grey, grey, grey, 1}); }
};

} // namespace test
