// The functions of a browser runtime, as the embedded browser calls them. The runtime is a library outside the
// program; none is offered on this platform, so the table stays empty unless someone hands one in.
#pragma once

#include <cstdint>

struct gecko_object_t; // every object of the runtime is counted by reference
using gecko_embedding_t = gecko_object_t;
using gecko_options_t = gecko_object_t;
using gecko_browser_t = gecko_object_t;
using gecko_script_type_t = gecko_object_t;
using gecko_string_t = gecko_object_t;
using gecko_variant_t = gecko_object_t;

// The codes of the script bridge.
using gecko_result_t = uint32_t;
inline constexpr gecko_result_t GECKO_OK = 0;
inline constexpr gecko_result_t GECKO_FAILURE = 0x80004005;
inline constexpr int GECKO_VARIANT_STRING = 7;

// A page's script asks for the instance behind its browser, then calls a function of the scripted object.
using gecko_getinstance_t = gecko_result_t (*)(gecko_browser_t* browser, void** instance);
using gecko_function_t = gecko_result_t (*)(void* instance, uint32_t argument_count, gecko_variant_t** arguments,
                                            gecko_variant_t** result);

struct gecko_runtime_t {
    void (*osgk_addref)(gecko_object_t* object);
    void (*osgk_release)(gecko_object_t* object);
    gecko_embedding_t* (*osgk_embedding_create2)(uint32_t version, gecko_options_t* options, gecko_result_t* result);
    gecko_options_t* (*osgk_embedding_options_create)();
    void (*osgk_embedding_options_add_search_path)(gecko_options_t* options, const char* path);
    void (*osgk_embedding_options_set_profile_dir)(gecko_options_t* options, const char* path, int flags);
    gecko_browser_t* (*osgk_browser_create)(gecko_embedding_t* embedding, int width, int height);
    int (*osgk_browser_query_dirty)(gecko_browser_t* browser);
    void (*osgk_browser_navigate)(gecko_browser_t* browser, const char* uri);
    // BGRA pixels, a row after another, for as long as they are locked.
    const uint8_t* (*osgk_browser_lock_data)(gecko_browser_t* browser, int* was_dirty);
    void (*osgk_browser_unlock_data)(gecko_browser_t* browser, const uint8_t* pixels);
    void (*osgk_browser_resize)(gecko_browser_t* browser, int width, int height);
    void (*osgk_browser_event_mouse_move)(gecko_browser_t* browser, int x, int y);
    void (*osgk_browser_event_mouse_button)(gecko_browser_t* browser, int button, int state);
    void (*osgk_browser_event_mouse_wheel)(gecko_browser_t* browser, int axis, int direction);
    int (*osgk_browser_event_key)(gecko_browser_t* browser, uint32_t key, int state);
    void (*osgk_browser_set_user_data)(gecko_browser_t* browser, uint32_t key, void* data, void (*release)(void*));
    int (*osgk_browser_get_user_data)(gecko_browser_t* browser, uint32_t key, void** data);
    gecko_script_type_t* (*osgk_sot_create)(gecko_embedding_t* embedding, gecko_getinstance_t getinstance,
                                            void* reserved1, void* reserved2);
    void (*osgk_sot_register)(gecko_script_type_t* type, gecko_embedding_t* embedding, const char* name, int flags);
    void (*osgk_sot_add_function)(gecko_script_type_t* type, const char* name, int flags, gecko_function_t function);
    const char* (*osgk_string_get)(gecko_string_t* string);
    gecko_string_t* (*osgk_string_create)(const char* text);
    // Null when it cannot be converted.
    gecko_variant_t* (*osgk_variant_convert)(gecko_variant_t* variant, int type);
    gecko_result_t (*osgk_variant_get_string)(gecko_variant_t* variant, gecko_string_t** string);
    gecko_variant_t* (*osgk_variant_create_string)(gecko_embedding_t* embedding, gecko_string_t* string);
};

// The runtime in use, or null. The program never has one; a caller that can provide one hands it in before the first
// browser is made, and keeps it alive.
void CL_Gecko_UseRuntime(const gecko_runtime_t* runtime);
