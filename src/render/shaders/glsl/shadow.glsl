// ShadowFactor(direction in light space): 1 where the light reaches, 0 in its shadow.

#if defined(USESHADOWMAP) && defined(FRAGMENT_SHADER)
uniform vec4 ShadowMap_Parameters; // face scale, depth scale, face size, depth bias; for the sun: limits, darkest shade

float MajorAxis(vec3 dir)
{
    vec3 size = abs(dir);
    return max(size.x, max(size.y, size.z));
}

#ifdef USESHADOWMAPCUBE
#ifdef USESHADOWSAMPLER
uniform samplerCubeShadow Texture_ShadowMapCube;
#else
uniform samplerCube Texture_ShadowMapCube;
#endif

float ShadowFactor(vec3 dir)
{
    float depth = ShadowMap_Parameters.w + ShadowMap_Parameters.y / MajorAxis(dir);
#ifdef USESHADOWSAMPLER
    return shadowCube(Texture_ShadowMapCube, vec4(dir, depth)).r;
#else
    return step(depth, textureCube(Texture_ShadowMapCube, dir).r);
#endif
}

#else // an atlas of the six faces, two wide and three high

uniform samplerCube Texture_CubeProjection;
uniform vec2 ShadowMap_TextureScale;

// The place in the atlas, in texels, and the depth to compare with.
vec3 AtlasCoord(vec3 dir)
{
#if defined(USESHADOWMAPORTHO)
    return min(dir, ShadowMap_Parameters.xyz);
#else
#  ifdef USESHADOWMAPVSDCT
    vec4 projection = textureCube(Texture_CubeProjection, dir);
    vec2 across = mix(dir.xy, dir.zz, projection.xy);
    vec2 center = projection.zw;
#  else
    vec4 face = vec4(dir, 2.5);
    if (abs(dir.x) > abs(face.z))
        face = vec4(dir.zyx, 0.5);
    if (abs(dir.y) > abs(face.z))
        face = vec4(dir.xzy, 1.5);
    vec2 across = face.xy;
    vec2 center = vec2(face.z < 0.0 ? 1.5 : 0.5, face.w);
#  endif
    vec2 scale = ShadowMap_Parameters.xy / MajorAxis(dir);
    return vec3(across * scale.x + center * ShadowMap_Parameters.z, scale.y + ShadowMap_Parameters.w);
#endif
}

#ifdef USESHADOWSAMPLER
#ifdef USESHADOWMAPRECT
uniform sampler2DRectShadow Texture_ShadowMapRect;
#else
uniform sampler2DShadow Texture_ShadowMap2D;
#endif

float Compare(vec3 at, float x, float y)
{
#ifdef USESHADOWMAPRECT
    return shadow2DRect(Texture_ShadowMapRect, at + vec3(x, y, 0.0)).r;
#else
    return shadow2D(Texture_ShadowMap2D, vec3((at.xy + vec2(x, y)) * ShadowMap_TextureScale, at.z)).r;
#endif
}

float FilterAtlas(vec3 at)
{
#ifdef USESHADOWMAPPCF
    return 0.25 * (Compare(at, -0.4, 1.0) + Compare(at, -1.0, -0.4) + Compare(at, 0.4, -1.0) + Compare(at, 1.0, 0.4));
#else
    return Compare(at, 0.0, 0.0);
#endif
}

#else // the depths are compared here

#ifdef USESHADOWMAPRECT
uniform sampler2DRect Texture_ShadowMapRect;
#  define Depth(at, x, y) texture2DRect(Texture_ShadowMapRect, at + vec2(x, y)).r
#else
uniform sampler2D Texture_ShadowMap2D;
#  ifdef GL_EXT_gpu_shader4
#    define Depth(at, x, y) texture2DOffset(Texture_ShadowMap2D, at * ShadowMap_TextureScale, ivec2(x, y)).r
#  else
#    define Depth(at, x, y) texture2D(Texture_ShadowMap2D, (at + vec2(x, y)) * ShadowMap_TextureScale).r
#  endif
#endif

// The filters weigh the outer rows and columns of their footprint by the position within a texel, so that the edge
// of a shadow moves smoothly.
#if !defined(USESHADOWMAPPCF)
float FilterAtlas(vec3 at)
{
    return step(at.z, Depth(at.xy, 0, 0));
}

#elif defined(GatherBlock)
float Block(vec3 corner, float x, float y, vec2 columns, vec2 rows)
{
    vec4 depths = GatherBlock(Texture_ShadowMap2D, (corner.xy + vec2(x, y)) * ShadowMap_TextureScale);
    return dot(step(corner.z, depths), columns.xyyx * rows.yyxx);
}

float BlockRow(vec3 corner, float y, float fraction, vec2 rows)
{
    vec2 left = vec2(1.0 - fraction, 1.0);
    vec2 right = vec2(1.0, fraction);
#if USESHADOWMAPPCF > 1
    return Block(corner, -2.0, y, left, rows) + Block(corner, 0.0, y, vec2(1.0), rows) +
           Block(corner, 2.0, y, right, rows);
#else
    return Block(corner, -1.0, y, left, rows) + Block(corner, 1.0, y, right, rows);
#endif
}

float FilterAtlas(vec3 at)
{
    vec2 f = fract(at.xy - 0.5);
    vec3 corner = vec3(floor(at.xy + 0.5), at.z);
    vec2 bottom = vec2(1.0 - f.y, 1.0);
    vec2 top = vec2(1.0, f.y);
#if USESHADOWMAPPCF > 1
    return (BlockRow(corner, -2.0, f.x, bottom) + BlockRow(corner, 0.0, f.x, vec2(1.0)) +
            BlockRow(corner, 2.0, f.x, top)) / 25.0;
#else
    return (BlockRow(corner, -1.0, f.x, bottom) + BlockRow(corner, 1.0, f.x, top)) / 9.0;
#endif
}

#elif USESHADOWMAPPCF > 1
#define Row(at, z, y) step(z, vec4(Depth(at, -1, y), Depth(at, 0, y), Depth(at, 1, y), Depth(at, 2, y)))

float FilterAtlas(vec3 at)
{
    vec2 center = at.xy - 0.5;
    vec2 f = fract(center);
    vec4 columns = mix(Row(center, at.z, -1), Row(center, at.z, 2), f.y) + Row(center, at.z, 0) + Row(center, at.z, 1);
    return dot(columns, vec4(1.0 - f.x, 1.0, 1.0, f.x)) / 9.0;
}

#else
#define Row(at, z, y) step(z, vec3(Depth(at, -1, y), Depth(at, 0, y), Depth(at, 1, y)))

float FilterAtlas(vec3 at)
{
    vec2 f = fract(at.xy);
    vec3 columns = mix(Row(at.xy, at.z, -1), Row(at.xy, at.z, 1), f.y) + Row(at.xy, at.z, 0);
    return dot(columns, vec3(1.0 - f.x, 1.0, f.x)) / 4.0;
}
#endif
#endif // USESHADOWSAMPLER

float ShadowFactor(vec3 dir)
{
    float lit = FilterAtlas(AtlasCoord(dir));
#ifdef USESHADOWMAPORTHO
    return mix(ShadowMap_Parameters.w, 1.0, lit);
#else
    return lit;
#endif
}
#endif // USESHADOWMAPCUBE
#endif
