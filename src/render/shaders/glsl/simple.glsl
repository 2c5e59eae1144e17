// Modes that need no material: depth, the depth view, post-processing and plain textured drawing.

#if defined(MODE_DEPTH_OR_SHADOW) && defined(VERTEX_SHADER)
void main()
{
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
}
#endif

#ifdef MODE_SHOWDEPTH
#ifdef VERTEX_SHADER
void main()
{
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
    gl_FrontColor = vec4(gl_Position.zzz, 1.0);
}
#endif

#ifdef FRAGMENT_SHADER
void main()
{
    gl_FragColor = gl_Color;
}
#endif
#endif // MODE_SHOWDEPTH

#if defined(MODE_POSTPROCESS) || defined(MODE_GENERIC)
varying vec2 FirstCoord;
varying vec2 SecondCoord;

#ifdef VERTEX_SHADER
void main()
{
    gl_FrontColor = gl_Color;
    FirstCoord = gl_MultiTexCoord0.xy;
    SecondCoord = gl_MultiTexCoord1.xy;
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D Texture_First;
uniform sampler2D Texture_Second;
#endif
#endif

#if defined(MODE_POSTPROCESS) && defined(FRAGMENT_SHADER)
uniform sampler2D Texture_GammaRamps;
uniform vec4 ViewTintColor;
uniform float Saturation;
uniform vec2 PixelSize;
uniform vec4 UserVec1; // x: blur radius in pixels, y: weight of each tap

// The engine also sets these, for a game's own effects.
uniform vec4 UserVec2;
uniform vec4 UserVec3;
uniform vec4 UserVec4;
uniform float ClientTime;

vec4 BlurTap(float x, float y)
{
    return texture2D(Texture_First, FirstCoord + PixelSize * UserVec1.x * vec2(x, y));
}

void main()
{
    vec4 color = texture2D(Texture_First, FirstCoord);
#ifdef USEBLOOM
    color += texture2D(Texture_Second, SecondCoord);
#endif
#ifdef USEVIEWTINT
    color = mix(color, ViewTintColor, ViewTintColor.a);
#endif
#ifdef USEPOSTPROCESSING
    vec4 taps = BlurTap(-0.987688, -0.156434) + BlurTap(-0.156434, -0.891007) + BlurTap(0.891007, -0.453990) +
                BlurTap(0.707107, 0.707107) + BlurTap(-0.453990, 0.891007);
    color = (color + taps * UserVec1.y) / (1.0 + 5.0 * UserVec1.y);
#endif
#ifdef USESATURATION
    color.rgb = mix(vec3(dot(color.rgb, vec3(0.299, 0.587, 0.114))), color.rgb, Saturation);
#endif
#ifdef USEGAMMARAMPS
    color.r = texture2D(Texture_GammaRamps, vec2(color.r, 0.0)).r;
    color.g = texture2D(Texture_GammaRamps, vec2(color.g, 0.0)).g;
    color.b = texture2D(Texture_GammaRamps, vec2(color.b, 0.0)).b;
#endif
    gl_FragColor = color;
}
#endif // MODE_POSTPROCESS

#if defined(MODE_GENERIC) && defined(FRAGMENT_SHADER)
// This mode borrows feature macros: diffuse and specular stand for the two textures, the others for their combination.
void main()
{
    vec4 color = gl_Color;
#ifdef USEDIFFUSE
    color *= texture2D(Texture_First, FirstCoord);
#endif
#ifdef USESPECULAR
    vec4 second = texture2D(Texture_Second, SecondCoord);
#  ifdef USECOLORMAPPING
    color *= second;
#  endif
#  ifdef USEGLOW
    color += second;
#  endif
#  ifdef USEVERTEXTEXTUREBLEND
    color = mix(color, second, second.a);
#  endif
#endif
    gl_FragColor = color;
}
#endif // MODE_GENERIC
