#include "server/shared/entity_list.h"

#include "models/collision/world.h"
#include "vm/builtins/builtin.h"

#include <algorithm>

entity_list_t::stack_t entity_list_t::stacks[PRVM_NUM_MACHINES];

entity_list_t::entity_list_t(world_t& grid, const box_t& box)
{
    const size_t room = prog->allocated_edicts;
    if (stack.numbers.size() < first + room)
        stack.numbers.resize(2 * (first + room));
    const auto walked = [&grid] { return grid.stats.nodes + grid.stats.entities; };
    const int64_t before = walked();
    count = std::min(room, World_EntitiesInBox(grid, box, {stack.numbers.data() + first, room}));
    stack.used += count;
    // The lists and entities that the search read, one statement each: one over the whole map reads every column, and
    // a program's run of them would otherwise hold the server for minutes within the limits.
    if (prog->storage)
        VM_ChargeStatements(static_cast<size_t>(std::max<int64_t>(walked() - before, 0)));
}

void entity_list_t::sort_by_number()
{
    std::sort(stack.numbers.data() + first, stack.numbers.data() + first + count);
}
