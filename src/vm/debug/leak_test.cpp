/*
 * Reports what a program allocated and left behind: strings and entities that nothing refers to,
 * and handles still open. PRVM_CaptureOrigin makes a stack trace for an allocation while the test
 * is active and the program runs, and only things with such an origin are reported. PRVM_LeakTest
 * then searches the current machine; for entities it starts from those the engine may find and
 * follows references until no more turn up.
 */
#include "vm/debug/leak_test.h"

#include "core/console.h"
#include "vm/debug/inspect.h"
#include "vm/debug/trace.h"
#include "vm/storage.h"

#include <algorithm>
#include <unordered_set>

cvar_t prvm_leaktest{0, "prvm_leaktest", "0", "try to detect memory leaks in strings or entities"};
cvar_t prvm_leaktest_ignore_classnames{
    0, "prvm_leaktest_ignore_classnames", "",
    "classnames of entities to NOT leak check because they are found by find(world, classname, ...) but are actually "
    "spawned by ZC code (NOT map entities)"};

namespace {

// The system fields through which the engine, or the rules of the game, may find an entity.
struct root_layout_t {
    int fixed_fields = 0;
    prvm_field_t<int32_t> signs_of_life[4]; // it is drawn, solid, or the like
    prvm_field_t<prvm_func_t> think;
    prvm_field_t<float> nextthink;
    prvm_field_t<prvm_string_t> classname, target, targetname;
};

root_layout_t RootLayout()
{
    constexpr root_layout_t layouts[PRVM_NUM_MACHINES] = {
        {92, {{0}, {9}, {32}, {59}}, {44}, {46}, {28}, {90}, {91}},
        {46, {{7}, {0}, {31}}, {43}, {45}, {27}},
        {},
    };
    const root_layout_t& layout = layouts[PRVM_CurrentProgNumber()];
    // The offsets hold only if the program has at least the fixed fields. With 80 fields under the
    // layout of 92, offset 90 would lie beyond the entity's own words.
    return layout.fixed_fields <= prog->entityfields ? layout : root_layout_t{};
}

bool IsRoot(const prvm_edict_t& ent, const root_layout_t& layout)
{
    const auto is_set = [&](prvm_field_t<int32_t> field) { return ent.get(field) != 0; };
    // A think function makes a root only together with a nextthink above 0; either alone does not.
    if (ent.number <= prog->settings.reserved_edicts || (ent.get(layout.think) && ent.get(layout.nextthink) > 0) ||
        std::any_of(std::begin(layout.signs_of_life), std::end(layout.signs_of_life), is_set))
        return true;

    const zstring_t ignored = prvm_leaktest_ignore_classnames.string;
    // The spaces on both sides make whole names match: the list "door trap" covers "door" but not
    // "doo".
    return layout.classname && !ignored.empty() &&
           Contains(COM_Format(" %s ", ignored.c_str()), COM_Format(" %s ", PRVM_StringText(ent[layout.classname])));
}

// Adds the values of one type among `words`.
void Collect(std::unordered_set<int32_t>& values, prvm_type_t type, std::span<const prvm_def_t> defs,
             const prvm_word_t* words)
{
    for (const prvm_def_t& def : defs) {
        if (def.type == type)
            values.insert(words[def.ofs].integer);
    }
}

int ReportStrings()
{
    std::unordered_set<int32_t> referenced;
    Collect(referenced, ev_string, prog->globaldefs, prog->globals.words);
    for (const prvm_edict_t& ent : prog->edicts_from(0)) {
        // A string that only a freed entity still names counts as unreferenced.
        if (!ent.free)
            Collect(referenced, ev_string, prog->fielddefs, ent.words);
    }

    int leaks = 0;
    int32_t number = PRVM_KNOWNSTRING_BASE;
    for (const prvm_known_string_t& string : prog->storage->known_strings) {
        // The number must advance for every entry, also for those without an origin. It does so
        // because `contains` stands first; with the operands swapped, && would skip the increment
        // and all later strings would get wrong numbers.
        if (!referenced.contains(number++) && string.allocation_origin) {
            Con_Printf("Unreferenced string found!\n  Value: %s\n  Origin: %s\n", string.text,
                       string.allocation_origin);
            leaks++;
        }
    }
    return leaks;
}

std::vector<const prvm_edict_t*> UnreachableEdicts()
{
    const root_layout_t layout = RootLayout();
    std::vector<const prvm_edict_t*> unreached;
    std::unordered_set<int32_t> numbers;
    std::unordered_set<std::string_view> targets;

    const auto reach = [&](const prvm_edict_t& ent) {
        Collect(numbers, ev_entity, prog->fielddefs, ent.words);
        // Empty targets stay out of the set, or every entity without a targetname would seem to be
        // reached.
        if (const zstring_t target = PRVM_GetString(ent.get(layout.target)); layout.target && !target.empty())
            targets.insert(target);
    };
    const auto try_to_reach = [&](const prvm_edict_t* ent) {
        const bool found =
            numbers.contains(ent->number) || targets.contains(PRVM_GetString(ent->get(layout.targetname)));
        if (found)
            reach(*ent);
        return found;
    };

    Collect(numbers, ev_entity, prog->globaldefs, prog->globals.words);
    for (const prvm_edict_t& ent : prog->edicts_from(0)) {
        if (ent.free)
            continue;
        if (IsRoot(ent, layout))
            reach(ent);
        else
            unreached.push_back(&ent);
    }

    int stages = 2;
    // An entity found late in a pass may refer to one already looked at, so passes repeat until
    // one removes nothing. If a root refers to B and B to A, with A before B, the first pass takes
    // B, the second A, and the third ends the loop. Entities that refer only to each other stay
    // and are reported.
    while (std::erase_if(unreached, try_to_reach) > 0)
        stages++;
    Con_DevPrintf("leak check used %d stages to find all references\n", stages);
    return unreached;
}

int ReportEdicts()
{
    int leaks = 0;
    for (const prvm_edict_t* ent : UnreachableEdicts()) {
        if (ent->allocation_origin) {
            Con_Printf("Unreferenced edict found!\n  Allocated at: %s\n", ent->allocation_origin);
            PRVM_ED_Print(*ent);
            Con_Print("\n");
            leaks++;
        }
    }
    return leaks;
}

int ReportHandles()
{
    int leaks = 0;
    // Handles are not searched for references: one that is still open and has an origin is a leak.
    const auto report = [&](const char* kind, const char* origin) {
        if (origin) {
            Con_Printf("Open %s handle found!\n  Allocated at: %s\n", kind, origin);
            leaks++;
        }
    };
    for (const auto& buffer : prog->storage->string_buffers)
        report("string buffer", buffer ? buffer->allocation_origin : nullptr);
    for (const auto& file : prog->storage->open_files)
        report("file", file.allocation_origin);
    for (const auto& search : prog->storage->open_searches)
        report("search", search.allocation_origin);
    return leaks;
}

} // namespace

const char* PRVM_CaptureOrigin()
{
    // The trace is copied into the machine's pool; PRVM_ForgetOrigin frees it. Null, when the test
    // is off or no function runs, keeps the allocation out of the reports.
    return prog->storage->leaktest_active && prog->depth > 0 ? Mem_StrDup(prog->pool, PRVM_ShortStackTrace()) : nullptr;
}

void PRVM_ForgetOrigin(const char*& origin)
{
    // The pointer is cleared as it is freed, so a second call does nothing.
    if (origin)
        Mem_Free(std::exchange(origin, nullptr));
}

void PRVM_LeakTest()
{
    int leaks = ReportStrings();
    leaks += ReportEdicts();
    leaks += ReportHandles();
    if (leaks == 0)
        Con_Print("Congratulations. No leaks found.\n");
}
