// Materials that are more than a picture. The rest are plain images with _norm, _gloss and _glow beside them.

textures/sky1
{
    surfaceparm sky
    surfaceparm noimpact
    skyparms night
}

textures/trigger
{
    surfaceparm nodraw
}

textures/clip
{
    surfaceparm nodraw
    surfaceparm playerclip
}

textures/water
{
    surfaceparm water
    {
        map textures/#water
        blendfunc add
        tcmod turb 0 0.04 0 0.2
    }
}

textures/lava
{
    surfaceparm lava
    {
        map textures/#lava
        tcmod turb 0 0.04 0 0.1
        tcmod scroll 0.02 0.01
    }
}

textures/teleport
{
    {
        map textures/#teleport
        tcmod turb 0 0.08 0 0.4
        tcmod scroll 0 0.25
    }
}

textures/pad
{
    {
        map textures/rune
        tcmod rotate 30
    }
    {
        map $lightmap
        blendfunc filter
    }
}

// The Moon Court's cobbles, wet with the night's dew, which with r_water 1 mirror the court dimly.
textures/wet_cobbles
{
    kvreflect 0.05  1 1 1 0.5
    {
        map textures/cobbles
    }
    {
        map $lightmap
        blendfunc filter
    }
}

// The round well's wall and rim in the Moon Court. The lava's glow inside them falls on the court's floor all round
// their foot, as the light maps have it, where a shadow of theirs would leave a dark ring.
textures/well_frieze
{
    kvnoshadow
    {
        map textures/frieze
    }
    {
        map $lightmap
        blendfunc filter
    }
}

textures/well_trim
{
    kvnoshadow
    {
        map textures/trim
    }
    {
        map $lightmap
        blendfunc filter
    }
}

progs/skins/flame
{
    cull none
    {
        map progs/skins/flame
        blendfunc add
        tcmod scroll 0.1 -1.4
    }
}
