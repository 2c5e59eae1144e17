#include "server/shared/entity_list.h"

#include "models/collision/world.h"

#include <algorithm>

entity_list_t::stack_t entity_list_t::stacks[PRVM_NUM_MACHINES];

entity_list_t::entity_list_t(world_t& grid, const box_t& box)
{
    const size_t room = prog->allocated_edicts;
    if (stack.numbers.size() < first + room)
        stack.numbers.resize(2 * (first + room));
    count = std::min(room, World_EntitiesInBox(grid, box, {stack.numbers.data() + first, room}));
    stack.used += count;
}

void entity_list_t::sort_by_number()
{
    std::sort(stack.numbers.data() + first, stack.numbers.data() + first + count);
}
