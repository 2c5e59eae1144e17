/*
 * Keeps a program's numbered lists of strings and provides the builtins that create, fill, sort,
 * search and join them. A number is an index into the machine's array of buffers, where a deleted
 * buffer leaves a null slot for a later one to take. Builtins look the buffer up by number and
 * warn when there is none; contents then change through the buffer's own methods, which charge
 * memory to the buffer and to the machine together. An empty string is held as a null entry, and
 * the array always ends at a string, so a buffer without strings has no array.
 */
#include "vm/builtins/string_buffers.h"

#include "core/host_state.h"
#include "core/text/wildcard.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"
#include "vm/debug/leak_test.h"
#include "vm/storage.h"

#include <algorithm>
#include <bit>

// The array allocates from the pool of the current program, so prog must already be the machine
// that will own the buffer.
prvm_stringbuffer_t::prvm_stringbuffer_t() : strings(prog->pool) {}

void prvm_stringbuffer_t::charge(size_t extra)
{
    size_t& used = prog->storage->string_buffer_bytes;
    // Checked before either count moves, so that a refusal leaves both as they were.
    PRVM_CheckBudget(used, extra, prog->settings.budget.string_buffer_bytes, "string buffer memory");
    used += extra;
    bytes += extra;
}

// Takes its amount by value, which lets clear pass `bytes` itself and bring it to zero.
void prvm_stringbuffer_t::refund(size_t given_back)
{
    prog->storage->string_buffer_bytes -= given_back;
    bytes -= given_back;
}

// Empty text removes the entry, and past the end it does nothing.
void prvm_stringbuffer_t::set(size_t index, std::string_view text)
{
    if (index >= size()) {
        if (text.empty())
            return;
        if (index >= strings.capacity()) {
            // At least doubling keeps repeated appends cheap. With a capacity of 4, index 4 gives
            // 8, while index 100 gives 101.
            const size_t capacity = std::max(index + 1, strings.capacity() * 2);
            const size_t growth = (capacity - strings.capacity()) * sizeof(char*);
            // The array is the machine's memory too, which an index read from a saved game could otherwise exhaust.
            PRVM_CheckMemory(growth);
            charge(growth);
            strings.reserve(capacity);
        }
        // Entries between the old end and the index become null, the gaps that first_missing
        // finds.
        strings.resize(index + 1);
    }
    // The new string is charged before the old one is refunded, so a replacement needs budget for
    // both for a moment.
    if (!text.empty())
        charge(PRVM_StringCost(text));
    // The copy is made before the old string is freed, so `text` may point into the entry being
    // replaced.
    if (const char* old = std::exchange(strings[index], text.empty() ? nullptr : PRVM_CopyText(text))) {
        refund(PRVM_StringCost(old));
        Mem_Free(old);
    }
    // Restores the rule that the last entry is a string: removing the last of (a, null, b) leaves
    // only a.
    while (!strings.empty() && !strings.back())
        strings.pop_back();
    // The strings are refunded by now, but the array is still allocated and charged; clear gives
    // back both.
    if (strings.empty())
        clear();
}

// Without a gap this is the size, so that adding there appends.
size_t prvm_stringbuffer_t::first_missing() const
{
    return std::find(strings.begin(), strings.end(), nullptr) - strings.begin();
}

void prvm_stringbuffer_t::clear()
{
    for (const char* string : strings) {
        if (string)
            Mem_Free(string);
    }
    // The array goes too: a buffer that once reached a high index would otherwise keep it until deleted.
    pool_vector_t<char*>(strings.get_allocator()).swap(strings);
    refund(bytes);
}

void prvm_stringbuffer_t::sort(size_t length, bool backward)
{
    // strncmp cannot take null. Closing the gaps also means that indices from before the sort no
    // longer hold.
    std::erase(strings, nullptr);
    // Strings that agree in their first `length` bytes count as equal, and std::sort may leave
    // them in any order.
    std::sort(strings.begin(), strings.end(), [&](const char* a, const char* b) {
        return std::strncmp(backward ? b : a, backward ? a : b, length) < 0;
    });
}

namespace {

// Restoring sizes the array of buffers by the number itself, which the budget, a count of live
// buffers, does not limit.
constexpr int MAX_RESTORED_BUFFERS = 1 << 20;

// The slot must be empty: a buffer already there would be destroyed while the count still went up.
prvm_stringbuffer_t& CreateBuffer(size_t number)
{
    PRVM_CheckMemory(sizeof(prvm_stringbuffer_t));
    if (prog->storage->string_buffer_count >= prog->settings.budget.string_buffers)
        PRVM_Error("%s: ran out of string buffers (refusing to hold over %i)", prog->name(),
                   prog->settings.budget.string_buffers);
    prog->storage->string_buffer_count++;
    auto& buffers = prog->storage->string_buffers;
    // The maximum keeps the array from shrinking when a gap is filled: with 5 slots, number 2
    // leaves 5.
    buffers.resize(std::max(buffers.size(), number + 1));
    buffers[number] = Mem_MakeOwned<prvm_stringbuffer_t>(prog->pool);
    return *buffers[number];
}

// The buffer that argument 0 names, or null after a warning.
prvm_stringbuffer_t* BufferArgument(const char* builtin = __builtin_FUNCTION())
{
    prvm_stringbuffer_t* buffer = PRVM_FindStringBuffer(VM_ArgInt(0));
    if (!buffer)
        VM_Warning("%s: invalid buffer %i used in %s\n", builtin, VM_ArgInt(0), prog->name());
    return buffer;
}

// Argument 1, or nothing after a warning.
std::optional<size_t> IndexArgument(int highest, const char* builtin = __builtin_FUNCTION())
{
    // `highest` is itself allowed. Only VM_bufstr_set passes a tight limit, because only there can
    // the index grow the array.
    const int index = VM_ArgInt(1);
    if (index >= 0 && index <= highest)
        return index;
    VM_Warning("%s: invalid string index %i used in %s\n", builtin, index, prog->name());
    return std::nullopt;
}

// A pattern without wildcards is a prefix.
bool NameMatches(std::string_view name, std::string_view pattern)
{
    return Match_IsPattern(pattern) ? Match_PatternWithSeparators(name, pattern, letter_case_t::exact)
                                    : name.starts_with(pattern);
}

} // namespace

// Counts slots, not buffers, so a loop up to it must expect null from PRVM_FindStringBuffer.
int PRVM_StringBufferLimit()
{
    return static_cast<int>(prog->storage->string_buffers.size());
}

prvm_stringbuffer_t* PRVM_FindStringBuffer(int number)
{
    const auto& buffers = prog->storage->string_buffers;
    return IsValidIndex(number, buffers) ? buffers[number].get() : nullptr;
}

prvm_stringbuffer_t* PRVM_RestoreStringBuffer(int number)
{
    if (number < 0 || number >= MAX_RESTORED_BUFFERS)
        return nullptr;
    // A buffer already in use under this number is kept with its strings, and only gains the flag.
    prvm_stringbuffer_t* existing = PRVM_FindStringBuffer(number);
    prvm_stringbuffer_t& buffer = existing ? *existing : CreateBuffer(number);
    buffer.flags |= STRINGBUFFER_SAVED;
    return &buffer;
}

void VM_buf_create()
{
    VM_ExpectArgs(0, 2);
    if (VM_ArgCount() >= 1 && VM_ArgString(0) != "string")
        return VM_ReturnFloat(-1);
    int number = 0;
    // Takes the lowest free number, so that of a deleted buffer is soon given out again.
    while (PRVM_FindStringBuffer(number))
        number++;
    VM_ChargeStatements(number);
    prvm_stringbuffer_t& buffer = CreateBuffer(number);
    buffer.allocation_origin = PRVM_CaptureOrigin();
    buffer.flags = VM_ArgCount() == 2 ? static_cast<uint8_t>(VM_ArgInt(1)) : 0;
    VM_ReturnFloat(number);
}

void VM_buf_del()
{
    VM_ExpectArgs(1);
    if (prvm_stringbuffer_t* buffer = BufferArgument()) {
        PRVM_ForgetOrigin(buffer->allocation_origin);
        // The slot is emptied, not erased, so that the other buffers keep their numbers.
        prog->storage->string_buffers[VM_ArgInt(0)].reset();
        prog->storage->string_buffer_count--;
    }
}

void VM_buf_getsize()
{
    VM_ExpectArgs(1);
    const prvm_stringbuffer_t* buffer = BufferArgument();
    // An invalid buffer gives -1, an empty one 0. Gaps are counted.
    VM_ReturnFloat(buffer ? static_cast<int>(buffer->size()) : -1);
}

void VM_buf_copy()
{
    VM_ExpectArgs(2);
    const int from = VM_ArgInt(0), to = VM_ArgInt(1);
    const prvm_stringbuffer_t* source = PRVM_FindStringBuffer(from);
    prvm_stringbuffer_t* destination = PRVM_FindStringBuffer(to);
    if (!source)
        return VM_Warning("VM_buf_copy: invalid source buffer %i used in %s\n", from, prog->name());
    // Must come before the clear below, which would otherwise wipe the source.
    if (from == to)
        return VM_Warning("VM_buf_copy: source == destination (%i) in %s\n", to, prog->name());
    if (!destination)
        return VM_Warning("VM_buf_copy: invalid destination buffer %i used in %s\n", to, prog->name());
    destination->clear();
    VM_ChargeStatements(source->size());
    // Indices are kept: set ignores an empty entry past the end, and the next string recreates the
    // gap.
    for (size_t index = 0; index < source->size(); index++)
        destination->set(index, source->get(index));
}

void VM_buf_sort()
{
    VM_ExpectArgs(3);
    prvm_stringbuffer_t* buffer = BufferArgument();
    if (!buffer)
        return;
    if (buffer->size() == 0)
        return VM_Warning("VM_buf_sort: tried to sort empty buffer %i in %s\n", VM_ArgInt(0), prog->name());
    const size_t entries = buffer->size();
    // Taken before the sort, which may lower the size. For 8 entries the charge is 8 * 4 = 32.
    VM_ChargeStatements(entries * std::bit_width(entries)); // the gaps closed, and the comparisons of the sort
    // A length of zero or less compares whole strings.
    buffer->sort(VM_ArgInt(1) > 0 ? VM_ArgInt(1) : SIZE_MAX, VM_ArgInt(2) != 0);
}

// Takes only whole entries.
void VM_buf_implode()
{
    VM_ExpectArgs(2);
    const prvm_stringbuffer_t* buffer = BufferArgument();
    const zstring_t glue = VM_ArgString(1);
    line_string_t result;
    size_t index = 0;
    for (; buffer && index < buffer->size(); index++) {
        const zstring_t before = index > 0 ? glue : "", entry = buffer->get(index);
        if (entry.empty())
            continue;
        // Stops at the first entry that does not fit with its glue, even if a later one would.
        if (before.size() + entry.size() >= result.room())
            break;
        result += before;
        result += entry;
    }
    VM_ChargeStatements(index);
    VM_ReturnString(result);
}

void VM_buf_cvarlist()
{
    VM_ExpectArgs(2, 3);
    prvm_stringbuffer_t* buffer = BufferArgument("VM_bufstr_free");
    if (!buffer)
        return;
    const zstring_t wanted = VM_ArgString(1), excluded = VM_ArgCount() == 3 ? VM_ArgString(2) : "";
    buffer->clear();
    // The menu's program runs on the main thread, and the server thread makes cvars in its tick.
    const lock_guard_t lock(server_mutex);
    for (const cvar_t* var = cvar_vars; var; var = var->next) {
        VM_ChargeStatements(1);
        // An empty exclusion is tested apart, since as a prefix it would match every name.
        if (NameMatches(var->name, wanted) && (excluded.empty() || !NameMatches(var->name, excluded)))
            buffer->set(buffer->size(), var->name);
    }
}

void VM_bufstr_get()
{
    VM_ExpectArgs(2);
    const prvm_stringbuffer_t* buffer = BufferArgument();
    const auto index = buffer ? IndexArgument(INT32_MAX) : std::nullopt;
    VM_ReturnString(index ? buffer->get(*index) : "");
}

void VM_bufstr_set()
{
    VM_ExpectArgs(3);
    prvm_stringbuffer_t* buffer = BufferArgument();
    if (const auto index = buffer ? IndexArgument(PRVM_MAX_BUFFER_STRINGS - 1) : std::nullopt)
        buffer->set(*index, VM_ArgString(2));
}

void VM_bufstr_add()
{
    VM_ExpectArgs(3);
    // The result for the early returns below; success overwrites it.
    VM_ReturnFloat(-1);
    prvm_stringbuffer_t* buffer = BufferArgument();
    if (!buffer)
        return;
    const zstring_t text = VM_ArgString(1);
    if (text.empty())
        return VM_Warning("VM_bufstr_add: can not add an empty string to buffer %i in %s\n", VM_ArgInt(0),
                          prog->name());
    const bool append = VM_ArgInt(2) != 0;
    // For (a, null, b) appending gives index 3, and otherwise the gap at 1 is filled.
    const size_t index = append ? buffer->size() : buffer->first_missing();
    if (!append)
        VM_ChargeStatements(index);
    buffer->set(index, text);
    VM_ReturnFloat(index);
}

void VM_bufstr_free()
{
    VM_ExpectArgs(2);
    prvm_stringbuffer_t* buffer = BufferArgument();
    // Any index from 0 up will do, since set ignores empty text past the end.
    if (const auto index = buffer ? IndexArgument(INT32_MAX) : std::nullopt)
        buffer->set(*index, "");
}
