// The builtins with which the client-side and menu programs draw their 2D screens and read the key bindings. They
// work in the virtual screen of vid_conwidth by vid_conheight units, and take the font from the program's globals
// `drawfont` and `drawfontscale`.
#pragma once

// Pictures.
void VM_iscachedpic();
void VM_precache_pic();
void VM_freepic();
void VM_getimagesize();

// Text; the results below 0 say what was refused.
void VM_drawcharacter();
void VM_drawstring();
void VM_drawcolorcodedstring();
void VM_textwidth();

// Pictures and shapes.
void VM_drawpic();
void VM_drawrotpic();
void VM_drawsubpic();
void VM_drawfill();
void VM_drawline();
void VM_drawsetcliparea();
void VM_drawresetcliparea();

// Keys and bindings.
void VM_keynumtostring();
void VM_keystringtonum();
void VM_findkeysforcommand();
// Binds nothing: the client-side program may come from any server.
void VM_CL_setkeybind();
void VM_CL_getbindmap();
void VM_CL_setbindmap();
void VM_CL_getkeybind();

// Whether a cinematic fills the screen.
void VM_CL_videoplaying();
