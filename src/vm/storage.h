// The part of a machine that only this folder sees. It exists from PRVM_InitProg to PRVM_Prog_Reset.
#pragma once

#include "fs/file.h"
#include "fs/search.h"
#include "vm/builtins/string_buffers.h"
#include "vm/execute.h"
#include "vm/reserved_memory.h"

#include <array>
#include <unordered_map>

// Spare words after the globals and after the last entity: a vector may be read at the last word of either, and a
// definition that merely marks the end may lie just beyond it.
inline constexpr int PRVM_PADDING_WORDS = 4;

inline constexpr int PRVM_MAX_OPENFILES = 256;
inline constexpr int PRVM_MAX_OPENSEARCHES = 128;

// Set in the number of an engine or zone string, above its slot.
inline constexpr int32_t PRVM_KNOWNSTRING_BASE = 1 << 30;
inline constexpr size_t PRVM_MAX_TEMPSTRING_BYTES = 256 << 20;
inline constexpr size_t PRVM_MAX_CONSTANT_BYTES = PRVM_KNOWNSTRING_BASE - PRVM_MAX_TEMPSTRING_BYTES;

struct prvm_known_string_t {
    const char* text = nullptr; // null while the slot is free
    const char* allocation_origin = nullptr;
    bool owned = false; // by the program
};

// A file or a search that the program has open.
template <typename T>
struct prvm_handle_t {
    std::optional<T> object;
    const char* allocation_origin = nullptr;
};

// What the last tokenizing builtin found.
struct prvm_tokens_t {
    struct token_t {
        size_t offset, length; // in `texts`
        size_t begin, end;     // in what was tokenized
    };
    std::vector<token_t> list;
    std::string texts;
};

// To the index of the first table entry of that name.
using prvm_name_index_t = std::unordered_map<std::string_view, int>;

struct prvm_storage_t {
    // The statements as the fast loop runs them, index for index.
    std::span<const prvm_statement_t> threaded_code;
    size_t field_area_words = 0;
    int localstack_used = 0;
    int64_t statement_limit = 0; // the count of executed statements at which the engine's run is stopped
    std::array<prvm_stack_t, PRVM_MAX_DEPTH> stack;
    std::array<prvm_word_t, PRVM_LOCALSTACK_WORDS> localstack;

    std::span<const int> statement_linenums; // empty without a line-number file
    std::span<int64_t> statement_profile;
    double profile_start_time = prog->start_time;
    prvm_name_index_t field_index, global_index, function_index;
    // For each word, the index of the first definition there, or -1.
    pool_vector_t<int> field_at_offset{prog->pool}, global_at_offset{prog->pool};

    reserved_memory_t edict_records, edict_fields;

    std::string_view constant_strings; // ends in a zero byte
    reserved_memory_t temp_strings;
    pool_vector_t<prvm_known_string_t> known_strings{prog->pool};
    size_t known_first_free = 0;
    size_t zone_string_bytes = 0; // as the budget counts them
    std::unordered_map<const char*, int> lent_slots;

    std::array<prvm_handle_t<fs_file_t>, PRVM_MAX_OPENFILES> open_files;
    // The size of the data/ folder as its budget counts it, from the program's first opening of a file for writing.
    std::optional<size_t> data_folder_bytes;
    std::array<prvm_handle_t<fs_search_t>, PRVM_MAX_OPENSEARCHES> open_searches;
    size_t search_name_bytes = 0; // as the budget counts them
    // Before the buffers, which give their bytes back as they go.
    size_t string_buffer_bytes = 0;
    int string_buffer_count = 0;
    pool_vector_t<pool_ptr_t<prvm_stringbuffer_t>> string_buffers{prog->pool};
    prvm_tokens_t tokens;
    // The frame in which a coredump put its listing of the entities in the command buffer, until the listing runs.
    std::optional<int64_t> coredump_frame;

    bool leaktest_active = false;
};

// Stops a program that would hold an absurd amount of memory with `extra` bytes more: the pools cannot fail softly.
void PRVM_CheckMemory(size_t extra);
// What a budget counts for a string that the program holds: its bytes, its terminator and 32 for its slot.
inline constexpr size_t PRVM_StringCost(std::string_view text)
{
    return text.size() + 1 + 32;
}
// Stops the program when `extra` more of what `used` counts would pass `budget`; `what` names it for the message.
void PRVM_CheckBudget(size_t used, size_t extra, size_t budget, const char* what);
// A copy in the machine's pool, after that check.
char* PRVM_CopyText(std::string_view text);

// PRVM_GetString without measuring the text.
const char* PRVM_StringText(prvm_string_t string);
// PRVM_SetEngineString for a text that is known to have no number yet.
prvm_string_t PRVM_NewEngineString(const char* text);

void PRVM_MEM_AllocEdicts();
void PRVM_MEM_FreeEdicts();
void PRVM_InitEdictVariables();
// While true, a freed entity need not rest.
extern thread_local constinit bool prvm_reuse_anytime;

// Abandons the calls above `depth`, giving their locals back.
void PRVM_UnwindTo(prvm_prog_t& vm, int depth);
// The builtin that a function stands for; it is an error if the machine has none of that number.
prvm_builtin_t PRVM_FindBuiltin(const prvm_loaded_function_t& function);
void PRVM_InitInterpreter();
