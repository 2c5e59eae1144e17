/*
 * Hands out the entity slots of the current machine and takes them back. PRVM_MEM_AllocEdicts
 * comes first: it reserves room for the whole limit, and GrowTo then gives memory to slots in
 * steps without moving those in use. PRVM_ED_Alloc prefers a freed slot that has rested long
 * enough and otherwise takes the next unused one, growing the areas when needed. Freeing a slot
 * only flags it and notes the time, which PRVM_ED_CanAlloc later judges by.
 */
#include "vm/edict.h"

#include "core/host_state.h"
#include "vm/debug/leak_test.h"
#include "vm/storage.h"

#include <algorithm>

// While set, PRVM_ED_CanAlloc accepts any free slot, however recently it was freed.
thread_local constinit bool prvm_reuse_anytime = false;

namespace {

cvar_t prvm_reuseedicts_startuptime{
    0, "prvm_reuseedicts_startuptime", "2",
    "allows immediate re-use of freed entity slots during start of new level (value in seconds)"};
cvar_t prvm_reuseedicts_neverinsameframe{0, "prvm_reuseedicts_neverinsameframe", "1",
                                         "never allows re-use of freed entity slots during same frame"};

constexpr int GROWTH_STEP = 256;
constexpr double REST_SECONDS = 1;
constexpr size_t PRIVATE_DATA_ALIGNMENT = 64;

size_t FieldAreaBytes(size_t edicts)
{
    // The padding is added once, after the last entity, not for each one.
    return (edicts * prog->entityfields + PRVM_PADDING_WORDS) * sizeof(prvm_word_t);
}

[[noreturn]] void NoMemoryForEdicts(int count)
{
    PRVM_Error("%s: no memory for %i edicts", prog->name(), count);
}

void GrowTo(int count)
{
    prvm_storage_t& storage = *prog->storage;
    const prvm_private_data_t& private_data = prog->settings.private_data;

    // Only the increase is checked, and before either area has grown.
    PRVM_CheckMemory(FieldAreaBytes(count) - storage.edict_fields.size());
    if (!storage.edict_records.grow(count * sizeof(prvm_edict_t)) || !storage.edict_fields.grow(FieldAreaBytes(count)))
        NoMemoryForEdicts(count);

    const size_t added = count - prog->allocated_edicts;
    // Each growth gets a block of its own, so the private data of earlier entities stays where it
    // is.
    auto* next_private = static_cast<char*>(Mem_Alloc(prog->pool, added * private_data.size, PRIVATE_DATA_ALIGNMENT));
    // Only the new slots are constructed: growing from 512 to 768 touches 512 to 767.
    for (int number = prog->allocated_edicts; number < count; number++) {
        prvm_edict_t& ent = *new (prog->edicts + number) prvm_edict_t;
        ent.number = number;
        // With 100 fields, entity 3 starts at word 300. The number of fields must be final by now,
        // since these pointers are not worked out again.
        ent.words = storage.edict_fields.data<prvm_word_t>() + static_cast<size_t>(number) * prog->entityfields;
        ent.private_data = next_private;
        private_data.construct(next_private);
        next_private += private_data.size;
    }
    prog->allocated_edicts = count;
    storage.field_area_words = static_cast<size_t>(count) * prog->entityfields;
}

// The search for a free entity begins at the first that may be one, so that a map of thousands of entities does not
// look at all those before each one it spawns.
prvm_edict_t& TakeSlot()
{
    int& first_free = prog->first_free_edict;
    // The world and the reserved entities are never handed out: with 8 reserved, the search starts
    // at 9.
    first_free = std::max(first_free, prog->settings.reserved_edicts + 1);
    for (prvm_edict_t& ent : prog->edicts_from(first_free)) {
        const bool taken = PRVM_ED_CanAlloc(ent);
        // The start moves past slots in use but stays at one that is free and still resting, as
        // that one can be taken later. If 20 is in use, 21 rests and 22 is ready, 22 is returned
        // and the next search starts at 21.
        if (ent.number == first_free && (taken || !ent.free))
            first_free++;
        if (taken)
            return ent;
    }
    if (prog->num_edicts >= prog->settings.edict_limit)
        PRVM_Error("%s: PRVM_ED_Alloc: no free edicts", prog->name());
    // Grows one slot early: with 512 allocated, taking slot 511 already triggers it. At the limit
    // nothing grows and the last slot is still handed out.
    if (prog->num_edicts + 1 >= prog->allocated_edicts)
        PRVM_MEM_IncreaseEdicts();
    // All slots before this one are in use, and it is being taken now.
    if (first_free == prog->num_edicts)
        first_free++;
    return prog->edicts[prog->num_edicts++];
}

} // namespace

void PRVM_InitEdictVariables()
{
    Cvar_RegisterVariables({&prvm_reuseedicts_startuptime, &prvm_reuseedicts_neverinsameframe});
}

void PRVM_MEM_AllocEdicts()
{
    prvm_storage_t& storage = *prog->storage;
    const prvm_settings_t& settings = prog->settings;

    // A program addresses a field by its position in the whole area, as a signed word.
    const int limit = settings.edict_limit;
    if (int64_t{limit} * prog->entityfields > INT32_MAX || !storage.edict_fields.reserve(FieldAreaBytes(limit)) ||
        !storage.edict_records.reserve(limit * sizeof(prvm_edict_t)))
        NoMemoryForEdicts(limit);

    // Has to come before GrowTo, which constructs the records through this pointer.
    prog->edicts = storage.edict_records.data<prvm_edict_t>();
    const int in_use = std::min(settings.reserved_edicts + 1, limit);
    // With 8 reserved and a limit of 4096, an initial 4 becomes 9 and an initial 256 stays.
    GrowTo(std::clamp(settings.initial_edicts, in_use, limit));
    prog->num_edicts = in_use;
}

void PRVM_MEM_FreeEdicts()
{
    // Covers slots that are free or were never used too, since GrowTo constructed private data for
    // each.
    for (int number = 0; number < prog->allocated_edicts; number++)
        prog->settings.private_data.destroy(prog->edicts[number].private_data);
}

void PRVM_MEM_IncreaseEdicts()
{
    if (prog->allocated_edicts < prog->settings.edict_limit)
        GrowTo(std::min(prog->allocated_edicts + GROWTH_STEP, prog->settings.edict_limit));
}

bool PRVM_MEM_EnsureEdict(int number)
{
    if (number < 0 || number >= prog->settings.edict_limit)
        return false;
    // Ends because the number is below the limit and each step under the limit adds slots. It
    // gives memory only; num_edicts stays.
    while (number >= prog->allocated_edicts)
        PRVM_MEM_IncreaseEdicts();
    return true;
}

void PRVM_EDICT_NUM_Error(int number, source_position_t at)
{
    const char* slash = std::strrchr(at.file, '/');
    PRVM_Error("PRVM_EDICT_NUM: %s: bad number %i (called at %s:%i)", prog->name(), number, slash ? slash + 1 : at.file,
               at.line);
}

bool PRVM_ED_CanAlloc(const prvm_edict_t& ent)
{
    if (!ent.free)
        return false;
    if (prvm_reuse_anytime)
        return true;
    // A slot freed in this frame carries the present time, so it is refused until the clock has
    // moved on.
    if (host_realtime <= ent.free_time && prvm_reuseedicts_neverinsameframe)
        return false;
    // With a start at 50 and a window of 2, a slot freed at 51.5 may be taken in the next frame,
    // while one freed at 60 has to wait until after 61.
    return ent.free_time < prog->start_time + prvm_reuseedicts_startuptime.value ||
           host_realtime > ent.free_time + REST_SECONDS;
}

void PRVM_ED_ClearEdict(prvm_edict_t& ent)
{
    std::fill_n(ent.words, prog->entityfields, prvm_word_t{});
    ent.free = false;
    // Runs last, so that values it sets in the fields are not wiped.
    prog->settings.init_edict_hook(ent);
}

prvm_edict_t& PRVM_ED_Alloc()
{
    prvm_edict_t& ent = TakeSlot();
    PRVM_ED_ClearEdict(ent);
    // A slot freed through PRVM_ED_MarkFree alone still holds its old origin, which would be lost
    // if it were overwritten.
    PRVM_ForgetOrigin(ent.allocation_origin);
    ent.allocation_origin = PRVM_CaptureOrigin();
    return ent;
}

void PRVM_ED_Free(prvm_edict_t& ent)
{
    if (ent.number <= prog->settings.reserved_edicts)
        return;
    // The hook sees the entity before it is flagged as free, with its fields intact.
    prog->settings.free_edict_hook(ent);
    PRVM_ED_MarkFree(ent);
    ent.free_time = host_realtime;
    PRVM_ForgetOrigin(ent.allocation_origin);
}

void PRVM_ED_MarkFree(prvm_edict_t& ent)
{
    ent.free = true;
    // Keeps the rule that TakeSlot relies on: no free slot that it may hand out lies before
    // first_free_edict.
    prog->first_free_edict = std::min(prog->first_free_edict, ent.number);
}
