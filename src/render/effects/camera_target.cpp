/*
 * Keeps one frame buffer, with its own depth and stencil storage, for drawing a camera's view
 * straight into a texture. The begin call makes it anew when the picture's size changes, then
 * binds it and hands it to the view; the end call binds the window again.
 */
#include "render/effects/camera_target.h"

#include "core/console.h"
#include "lighting/framebuffer.h"
#include "platform/vid.h"
#include "render/refresh.h"

namespace {

struct camera_target_t {
    GLuint framebuffer = 0;
    GLuint depth_stencil = 0; // a render buffer; the views take stencil shadows
    int width = 0, height = 0;
    bool refused = false; // by this driver, at this size
};

camera_target_t target;

bool DriverHasTargets()
{
    return vid.caps.ext_framebuffer_object && vid.caps.ext_packed_depth_stencil;
}

bool MakeTarget(render_texture_t* picture)
{
    target.width = R_TextureWidth(picture);
    target.height = R_TextureHeight(picture);
    glGenRenderbuffersEXT(1, &target.depth_stencil);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, target.depth_stencil);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, target.width, target.height);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);

    target.framebuffer = R_Framebuffer_Create(nullptr, {picture});
    for (const GLenum attachment : {GL_DEPTH_ATTACHMENT_EXT, GL_STENCIL_ATTACHMENT_EXT})
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, target.depth_stencil);
    GL_CheckError();
    return R_Framebuffer_CheckComplete("R_CameraTarget_Begin");
}

} // namespace

bool R_CameraTarget_Begin(render_texture_t* picture)
{
    if (!DriverHasTargets() || !picture)
        return false;
    // One target serves pictures of the same size in turn. A refused size is remembered too, so it
    // isn't tried again until another size comes.
    if (R_TextureWidth(picture) != target.width || R_TextureHeight(picture) != target.height) {
        R_CameraTarget_Free();
        if (!MakeTarget(picture)) {
            // Unbound first, so that the frame buffer being freed isn't the one in use.
            R_Framebuffer_Bind(0);
            R_CameraTarget_Free();
            // Set after the freeing, which clears the whole struct.
            target = {.width = R_TextureWidth(picture), .height = R_TextureHeight(picture), .refused = true};
            Con_Print("Camera views are drawn in the window instead.\n");
        }
    }
    if (target.refused)
        return false;

    R_Framebuffer_Bind(target.framebuffer);
    // Attached at each call, since another picture of the same size may have been there last.
    R_Framebuffer_Attach(GL_COLOR_ATTACHMENT0_EXT, picture);
    r_refresh.view.framebuffer = target.framebuffer;
    return true;
}

void R_CameraTarget_End()
{
    R_Framebuffer_Bind(0);
}

void R_CameraTarget_Free()
{
    R_Framebuffer_Free(target.framebuffer);
    if (target.depth_stencil)
        glDeleteRenderbuffersEXT(1, &target.depth_stencil);
    target = {};
}
