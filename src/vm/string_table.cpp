/*
 * Maps string numbers to texts and back through three ranges of one number space. Numbers below
 * the size of the constants are byte offsets into them, the next ones are offsets into the temp
 * buffer, and those from PRVM_KNOWNSTRING_BASE up are slots holding lent or program-owned
 * pointers. PRVM_StringText tests the ranges in that order. Temp strings are stacked and released
 * in bulk when a prvm_temp_scope_t lowers the used count, while slots are freed singly and reused.
 */
#include "vm/string_table.h"

#include "core/console.h"
#include "core/host_state.h"
#include "vm/debug/leak_test.h"
#include "vm/storage.h"

#include <algorithm>

namespace {

constexpr size_t MIN_TEMPSTRING_BYTES = 65536;

prvm_string_t TempStringAt(size_t offset)
{
    return {static_cast<int32_t>(prog->storage->constant_strings.size() + offset)};
}

prvm_string_t KnownStringAt(size_t slot)
{
    return {PRVM_KNOWNSTRING_BASE + static_cast<int32_t>(slot)};
}

// Null when the number lies outside the slots.
prvm_known_string_t* FindSlot(prvm_string_t string)
{
    auto& known = prog->storage->known_strings;
    // In 64 bits, because a very negative number minus the base would overflow an int. The slot
    // found may be free, so callers test its text too.
    const int64_t slot = int64_t{string.number} - PRVM_KNOWNSTRING_BASE;
    return IsValidIndex(slot, known) ? &known[slot] : nullptr;
}

// No slot below known_first_free is free, so the search starts there. With slots 0 to 2 taken and
// 1 freed, the next string gets 1, and the one after it skips 2 and appends 3.
prvm_string_t TakeSlot(const prvm_known_string_t& content)
{
    prvm_storage_t& storage = *prog->storage;
    size_t slot = storage.known_first_free;
    while (slot < storage.known_strings.size() && storage.known_strings[slot].text)
        slot++;
    if (slot == storage.known_strings.size())
        storage.known_strings.emplace_back();
    storage.known_strings[slot] = content;
    storage.known_first_free = slot + 1;
    return KnownStringAt(slot);
}

[[gnu::cold]] void WarnAboutInvalidString(prvm_string_t string)
{
    const prvm_storage_t& storage = *prog->storage;
    const int number = string.number;
    const auto constants = static_cast<int>(storage.constant_strings.size());
    if (number < 0)
        VM_Warning("PRVM_GetString: Invalid string offset (%i < 0)\n", number);
    else if (FindSlot(string))
        VM_Warning("PRVM_GetString: Invalid zone-string offset (%i has been freed)\n", number - PRVM_KNOWNSTRING_BASE);
    else if (number >= PRVM_KNOWNSTRING_BASE)
        VM_Warning("PRVM_GetString: Invalid zone-string offset (%i >= %i)\n", number - PRVM_KNOWNSTRING_BASE,
                   static_cast<int>(storage.known_strings.size()));
    else if (static_cast<size_t>(number - constants) <= storage.temp_strings.size())
        VM_Warning("PRVM_GetString: Invalid temp-string offset (%i >= %i vm_tempstringsbuf.cursize)\n",
                   number - constants, static_cast<int>(prog->temp_strings_used));
    else
        VM_Warning("PRVM_GetString: Invalid constant-string offset (%i >= %i prog->stringssize)\n", number, constants);
}

// Doubles by powers of two: 65530 bytes used and 10 more need 65540, which gives 131072. The
// budget is capped at the reserved size, itself a power of two, so the rounded capacity cannot
// exceed the reservation.
void GrowTempStrings(size_t used, size_t size)
{
    reserved_memory_t& buffer = prog->storage->temp_strings;
    const size_t old_capacity = buffer.size();
    const size_t capacity = std::max(MIN_TEMPSTRING_BYTES, std::bit_ceil(used + size));
    const size_t budget = std::min(prog->settings.budget.temp_string_bytes, PRVM_MAX_TEMPSTRING_BYTES);
    if (used + size >= budget || (!buffer.data<char>() && !buffer.reserve(PRVM_MAX_TEMPSTRING_BYTES)) ||
        !buffer.grow(capacity))
        PRVM_Error("PRVM_SetTempString: ran out of tempstring memory!  (refusing to grow tempstring buffer over %iMB, "
                   "cursize %i, size %i)\n",
                   static_cast<int>(budget >> 20), static_cast<int>(used), static_cast<int>(size));
    Con_DevPrintf("PRVM_SetTempString: enlarging tempstrings buffer (%iKB -> %iKB)\n",
                  static_cast<int>(old_capacity / 1024), static_cast<int>(capacity / 1024));
}

// Beyond any size when `text` lies before `start`.
size_t OffsetFrom(const char* start, const char* text)
{
    // Integers, since subtracting pointers into unrelated objects is undefined. A text 10 bytes
    // before the start wraps to a huge offset, so one comparison with the size tests both ends.
    return reinterpret_cast<uintptr_t>(text) - reinterpret_cast<uintptr_t>(start);
}

} // namespace

const char* PRVM_StringText(prvm_string_t string)
{
    const prvm_storage_t& storage = *prog->storage;
    // Unsigned, a negative number becomes at least 2^31, fails both offset tests below and ends at
    // the warning.
    const size_t offset = static_cast<uint32_t>(string.number);
    const size_t constants = storage.constant_strings.size();
    if (offset < constants)
        return storage.constant_strings.data() + offset;
    if (offset - constants < prog->temp_strings_used)
        return storage.temp_strings.data<char>() + (offset - constants);
    if (const prvm_known_string_t* slot = FindSlot(string); slot && slot->text)
        return slot->text;
    WarnAboutInvalidString(string);
    return "";
}

zstring_t PRVM_GetString(prvm_string_t string)
{
    return PRVM_StringText(string);
}

prvm_string_t PRVM_SetTempString(std::string_view text)
{
    const size_t used = prog->temp_strings_used;
    const size_t size = text.size() + 1;
    if (developer_insane)
        Con_DevPrintf("PRVM_SetTempString: cursize %i, size %i\n", static_cast<int>(used), static_cast<int>(size));

    const reserved_memory_t& buffer = prog->storage->temp_strings;
    // Growing leaves the buffer where it is, so `text` may itself point into it, and temp strings
    // given out earlier stay readable.
    if (used + size > buffer.size()) [[unlikely]]
        GrowTempStrings(used, size);

    // The text may be a temp string that has just been released.
    char* copy = buffer.data<char>() + used;
    std::char_traits<char>::move(copy, text.data(), text.size());
    copy[text.size()] = 0;
    prog->temp_strings_used = used + size;
    return TempStringAt(used);
}

// With 1000 bytes of constants, 50 temp bytes in use and a buffer of 65536, the numbers 1050 to
// 66536 count as released.
bool PRVM_IsReleasedTempString(prvm_string_t string)
{
    const prvm_storage_t& storage = *prog->storage;
    const size_t number = static_cast<uint32_t>(string.number);
    const size_t constants = storage.constant_strings.size();
    return number >= constants && number < PRVM_KNOWNSTRING_BASE && number - constants >= prog->temp_strings_used &&
           number - constants <= storage.temp_strings.size();
}

// Keeps the machine itself, so that the destructor lowers the count of that one even if `prog`
// points elsewhere by then.
prvm_temp_scope_t::prvm_temp_scope_t() : machine(*prog), used(prog->temp_strings_used) {}

prvm_temp_scope_t::~prvm_temp_scope_t()
{
    // A crash or a reset may have released more already.
    machine.temp_strings_used = std::min(machine.temp_strings_used, used);
}

// Does not enter the text in lent_slots; PRVM_SetEngineString finds it later by its scan of the
// slots.
prvm_string_t PRVM_NewEngineString(const char* text)
{
    if (developer_insane)
        Con_DevPrintf("new engine string %p = \"%s\"\n", static_cast<const void*>(text), text);
    return TakeSlot({.text = text});
}

prvm_string_t PRVM_SetEngineString(const char* text)
{
    if (!text)
        return {};
    prvm_storage_t& storage = *prog->storage;
    // Keyed by address, not content: equal texts at two addresses get two numbers, and a text
    // changed in place keeps its own.
    if (const auto lent = storage.lent_slots.find(text); lent != storage.lent_slots.end())
        return KnownStringAt(lent->second);
    if (OffsetFrom(storage.constant_strings.data(), text) < storage.constant_strings.size())
        PRVM_Error("PRVM_SetEngineString: s in prog->strings area");
    if (const size_t offset = OffsetFrom(storage.temp_strings.data<char>(), text); offset < storage.temp_strings.size())
        return TempStringAt(offset);
    // Catches what lent_slots lacks: zone strings, and texts from PRVM_NewEngineString or
    // PRVM_ChangeEngineString. A match is not added to the map, because PRVM_FreeString does not
    // erase there and the entry of a zone string would outlive it.
    for (size_t slot = 0; slot < storage.known_strings.size(); slot++) {
        if (storage.known_strings[slot].text == text)
            return KnownStringAt(slot);
    }

    const prvm_string_t string = PRVM_NewEngineString(text);
    storage.lent_slots.emplace(text, string.number - PRVM_KNOWNSTRING_BASE);
    return string;
}

const char* PRVM_ChangeEngineString(prvm_string_t string, const char* text)
{
    prvm_known_string_t* slot = FindSlot(string);
    if (!slot || !slot->text || slot->owned)
        PRVM_Error("PRVM_ChangeEngineString: s is not an engine string");
    // The old address must no longer lead to this slot. The new one is left to the scan in
    // PRVM_SetEngineString.
    prog->storage->lent_slots.erase(slot->text);
    return std::exchange(slot->text, text);
}

prvm_string_t PRVM_NewZoneString(std::string_view text)
{
    const size_t cost = PRVM_StringCost(text);
    // Checked before anything is allocated or a slot taken. A text of 3 bytes costs 3 + 1 + 32 =
    // 36.
    PRVM_CheckBudget(prog->storage->zone_string_bytes, cost, prog->settings.budget.zone_string_bytes,
                     "zone string memory");
    const prvm_string_t string = TakeSlot({PRVM_CopyText(text), PRVM_CaptureOrigin(), true});
    prog->storage->zone_string_bytes += cost;
    return string;
}

void PRVM_FreeString(prvm_string_t string)
{
    prvm_storage_t& storage = *prog->storage;
    if (!string)
        PRVM_Error("PRVM_FreeString: attempt to free a NULL string");
    if (IsValidIndex(string.number, storage.constant_strings))
        PRVM_Error("PRVM_FreeString: attempt to free a constant string");
    prvm_known_string_t* slot = FindSlot(string);
    // Temp strings end here as well, since their numbers lie below the slots.
    if (!slot)
        PRVM_Error("PRVM_FreeString: invalid string offset %i", string.number);
    if (!slot->text)
        PRVM_Error("PRVM_FreeString: attempt to free a non-existent or already freed string");
    if (!slot->owned)
        PRVM_Error("PRVM_FreeString: attempt to free a string owned by the engine");

    // Must come before Mem_Free, as the cost is measured from the text itself.
    storage.zone_string_bytes -= PRVM_StringCost(slot->text);
    Mem_Free(slot->text);
    PRVM_ForgetOrigin(slot->allocation_origin);
    *slot = {};
    // Keeps the rule that TakeSlot relies on: with the mark at 5, freeing slot 2 lowers it to 2,
    // while freeing slot 7 leaves it. The freed number can then go to a new string.
    storage.known_first_free = std::min<size_t>(storage.known_first_free, string.number - PRVM_KNOWNSTRING_BASE);
}
