// Making, removing and finding entities.
#include "core/host_state.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"
#include "vm/storage.h"

namespace {

constexpr int SPAWN_COST = 20;

// Each of these takes a field and a value from the arguments at `first`, and gives the test of an entity.

auto StringMatcher(int first, const char* builtin = __builtin_FUNCTION())
{
    return [field = VM_ArgField<prvm_string_t>(first, builtin), wanted = VM_ArgString(first + 1)](
               const prvm_edict_t& ent) { return std::strcmp(PRVM_StringText(ent[field]), wanted.c_str()) == 0; };
}

auto FloatMatcher(int first, const char* builtin = __builtin_FUNCTION())
{
    return [field = VM_ArgField<float>(first, builtin), wanted = VM_ArgFloat(first + 1)](const prvm_edict_t& ent) {
        return ent[field] == wanted;
    };
}

auto FlagsMatcher(int first, const char* builtin = __builtin_FUNCTION())
{
    return [field = VM_ArgField<float>(first, builtin), wanted = VM_ArgInt(first + 1)](const prvm_edict_t& ent) {
        return (SaturateToInt(ent[field]) & wanted) != 0;
    };
}

// The searches count each entity they walk as a statement: one that finds nothing walks them all, and a loop of such
// searches would otherwise go on for the best part of an hour within the run's limit of statements.

// The first match after the entity in argument 0, or the world.
template <typename Matcher>
void ReturnNextMatch(Matcher matches)
{
    prvm_entity_t found{};
    int examined = 0;
    for (const prvm_edict_t& ent : prog->edicts_from(VM_ArgEdict(0).number + 1)) {
        examined++;
        if (!ent.free && matches(ent)) {
            found = ent;
            break;
        }
    }
    VM_AddCost(examined);
    VM_ChargeStatements(examined);
    VM_ReturnEdict(found);
}

// The last match, which leads to the one before it through the field in argument 2, or through `chain`.
template <typename Matcher>
void ReturnChainOfMatches(Matcher matches)
{
    const auto link = VM_ArgCount() == 3 ? prvm_field_t<prvm_entity_t>{VM_Arg<int32_t>(2)} : prog->field.chain;
    if (!link)
        PRVM_Error("VM_findchain: %s doesnt have the specified chain field !", prog->name());
    VM_CheckFieldOffset(link.offset, 1, "VM_findchain");

    prvm_entity_t chain{};
    for (const prvm_edict_t& ent : prog->edicts_from(1)) {
        if (!ent.free && matches(ent))
            ent[link] = std::exchange(chain, ent);
    }
    VM_AddCost(prog->num_edicts - 1);
    VM_ChargeStatements(prog->num_edicts - 1);
    VM_ReturnEdict(chain);
}

} // namespace

void VM_spawn()
{
    VM_ExpectArgs(0);
    VM_AddCost(SPAWN_COST);
    VM_ReturnEdict(PRVM_ED_Alloc());
}

void VM_remove()
{
    VM_ExpectArgs(1);
    VM_AddCost(SPAWN_COST);
    prvm_edict_t& ent = VM_ArgEdict(0);
    if (ent.number <= prog->settings.reserved_edicts) {
        if (developer)
            VM_Warning("VM_remove: tried to remove the null entity or a reserved entity!\n");
    } else if (ent.free) {
        if (developer)
            VM_Warning("VM_remove: tried to remove an already freed entity!\n");
    } else {
        PRVM_ED_Free(ent);
    }
}

void VM_wasfreed()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(VM_ArgEdict(0).free);
}

void VM_nextent()
{
    VM_ExpectArgs(1);
    ReturnNextMatch([](const prvm_edict_t&) { return true; });
}

void VM_find()
{
    VM_ExpectArgs(3);
    ReturnNextMatch(StringMatcher(1));
}

void VM_findfloat()
{
    VM_ExpectArgs(3);
    ReturnNextMatch(FloatMatcher(1));
}

void VM_findflags()
{
    VM_ExpectArgs(3);
    ReturnNextMatch(FlagsMatcher(1));
}

void VM_findchain()
{
    VM_ExpectArgs(2, 3);
    ReturnChainOfMatches(StringMatcher(0));
}

void VM_findchainfloat()
{
    VM_ExpectArgs(2, 3);
    ReturnChainOfMatches(FloatMatcher(0));
}

void VM_findchainflags()
{
    VM_ExpectArgs(2, 3);
    ReturnChainOfMatches(FlagsMatcher(0));
}
