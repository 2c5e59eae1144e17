#include "core/console.h"
#include "fs/file.h"
#include "fs/search.h"
#include "models/materials/shader.h"
#include "models/model.h"

#include <map>

cvar_t mod_z3shader_default_offsetmapping{CVAR_SAVE, "mod_z3shader_default_offsetmapping", "1",
                                          "use offsetmapping by default on all surfaces"};

namespace {

struct name_order_t {
    bool operator()(const shader_word_t& a, const shader_word_t& b) const
    {
        return CompareNoCase(a.view(), b.view()) < 0;
    }
};

using shader_table_t =
    std::map<shader_word_t, shader_t, name_order_t, pool_allocator_t<std::pair<const shader_word_t, shader_t>>>;

mem_pool_t* shader_pool;
shader_table_t* shader_table; // it and all it holds are in the pool, and go with that

void DefineShader(zstring_t name, shader_t& shader)
{
    const auto [entry, is_new] = shader_table->try_emplace(shader_word_t(name), std::move(shader));
    if (is_new)
        return;
    if (entry->second == shader)
        Con_DevPrintf("Shader '%s' already defined\n", name.c_str());
    else
        Con_DevPrintf("Shader '%s' already defined, ignoring mismatching redeclaration\n", name.c_str());
}

} // namespace

void Mod_LoadZ3Shaders()
{
    if (shader_table)
        return;
    shader_pool = Mem_AllocPool("z3shaders");
    shader_table = new (Mem_Alloc(shader_pool, sizeof(shader_table_t)))
        shader_table_t(shader_table_t::allocator_type(shader_pool));

    const auto define = [](zstring_t name, shader_t& shader) { DefineShader(name, shader); };
    for (const std::string& file_name : FS_Search("scripts/*.shader")) {
        if (const fs_blob_t script = FS_LoadFile(file_name))
            Mod_ParseShaderScript(file_name, script.text(), shader_pool, define);
    }
}

void Mod_FreeZ3Shaders()
{
    shader_table = nullptr;
    Mem_FreePool(shader_pool);
}

const shader_t* Mod_LookupZ3Shader(std::string_view name)
{
    Mod_LoadZ3Shaders();
    const auto entry = shader_table->find(shader_word_t(name));
    return name.empty() || entry == shader_table->end() ? nullptr : &entry->second;
}
