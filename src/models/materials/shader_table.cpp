#include "core/console.h"
#include "fs/file.h"
#include "fs/search.h"
#include "models/materials/shader.h"
#include "models/model.h"

#include <algorithm>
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

// A shader takes a couple of kilobytes in the table however short its text, so a script may define no more of them
// than take these bytes for each of its own: a megabyte of "name{}" lines would otherwise take 340 MB.
constexpr size_t TABLE_BYTES_PER_SCRIPT_BYTE = 64;
constexpr size_t MIN_SHADERS_PER_SCRIPT = 4096;
constexpr size_t SHADER_ENTRY_BYTES = sizeof(shader_t) + sizeof(shader_word_t);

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

    for (const std::string& file_name : FS_Search("scripts/*.shader")) {
        const fs_blob_t script = FS_LoadFile(file_name);
        if (!script)
            continue;
        const size_t limit =
            std::max(MIN_SHADERS_PER_SCRIPT, script.size() * TABLE_BYTES_PER_SCRIPT_BYTE / SHADER_ENTRY_BYTES);
        size_t count = 0;
        Mod_ParseShaderScript(file_name, script.text(), shader_pool, [&](zstring_t name, shader_t& shader) {
            if (++count <= limit)
                DefineShader(name, shader);
            else if (count == limit + 1)
                Con_Printf("Mod_LoadZ3Shaders: %s has more shaders than a script of %zu bytes may have; those after "
                           "the first %zu are ignored\n",
                           file_name.c_str(), script.size(), limit);
        });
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
