/*
 * Wraps the EXT frame buffer calls: creating an object over given textures, binding it, attaching
 * to it, checking and freeing it. Creation goes through Bind and Attach and does not check the
 * result, so callers follow it with R_Framebuffer_CheckComplete while the object is still bound.
 */
#include "lighting/framebuffer.h"

#include "core/console.h"
#include "platform/vid.h"
#include "render/refresh.h"

GLuint R_Framebuffer_Create(render_texture_t* depth, std::initializer_list<render_texture_t*> colors)
{
    // Room for two colours: a longer list passed to R_Framebuffer_Create would index past the end.
    static constexpr GLenum attachments[] = {GL_COLOR_ATTACHMENT0_EXT, GL_COLOR_ATTACHMENT1_EXT};

    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    R_Framebuffer_Bind(framebuffer);
    R_Framebuffer_Attach(GL_DEPTH_ATTACHMENT_EXT, depth);
    GLsizei count = 0;
    for (render_texture_t* color : colors)
        R_Framebuffer_Attach(attachments[count++], color);

    // A depth-only buffer must draw to GL_NONE, and read from it too, since naming an attachment
    // without an image makes it incomplete.
    if (count > 1)
        glDrawBuffersARB(count, attachments);
    else
        glDrawBuffer(count ? attachments[0] : GL_NONE);
    glReadBuffer(GL_NONE);
    GL_CheckError();
    return framebuffer;
}

bool R_Framebuffer_CheckComplete(const char* caller)
{
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT)
        Con_Printf("%s: glCheckFramebufferStatusEXT returned %i\n", caller, static_cast<int>(status));
    return status == GL_FRAMEBUFFER_COMPLETE_EXT;
}

void R_Framebuffer_Bind(GLuint framebuffer)
{
    if (vid.caps.ext_framebuffer_object)
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    GL_CheckError();
}

void R_Framebuffer_BindView()
{
    R_Framebuffer_Bind(r_refresh.view.framebuffer);
}

void R_Framebuffer_Attach(GLenum attachment, render_texture_t* texture, int side)
{
    const texture_target_t kind = texture ? texture->target : TEXTARGET_2D;
    // Cube map faces are consecutive enums, so side 0 to 5 is simply added to the first.
    const GLenum target = kind == TEXTARGET_CUBEMAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + side : GL_TargetEnum(kind);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, target, R_PrepareTexture(texture), 0);
    GL_CheckError();
}

void R_Framebuffer_Free(GLuint& framebuffer)
{
    if (framebuffer)
        glDeleteFramebuffersEXT(1, &framebuffer);
    framebuffer = 0;
}
