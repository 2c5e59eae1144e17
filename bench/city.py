#!/usr/bin/env python3
"""Writes the source of a generated city, for timing map builds and level loads on large maps.

    bench/city.py > city.txt                       # 4,092 towers on a grid of 64 by 64, baked as Z3BSP
    bench/city.py --houses --grid 63 > city.txt    # a hollow house in each cell and a light in every third, as Z1BSP

Either stands in a yard of 8,320 units a side under the sky, with a player start in a corner that is left free. The
same seed gives the same map. docs/speed.md tells what was measured on them.
"""

import argparse
import random

YARD = 8320  # units a side
HEIGHT = 1600  # of the yard's sky
MARGIN = 64  # of free ground inside the yard's walls


def numbers(*values):
    return " ".join(str(round(v)) for v in values)


def towers(rng, grid, cell, left):
    lines = []
    for row in range(grid):
        for column in range(grid):
            if row < 2 and column < 2:
                continue  # the start
            x, y = left + column * cell, left + row * cell
            width, depth = rng.uniform(0.25, 0.9) * cell, rng.uniform(0.25, 0.9) * cell
            x += rng.uniform(0, cell - width)
            y += rng.uniform(0, cell - depth)
            lines.append(f"box {numbers(x, y, 0, x + width, y + depth, rng.uniform(16, 1200))}  stone")
    return lines


def houses(rng, grid, cell, left):
    lines = []
    for row in range(grid):
        for column in range(grid):
            if row == 0 and column == 0:
                continue  # the start
            size, height = rng.uniform(0.5, 0.8) * cell, rng.uniform(0.4, 1.2) * cell
            # A little off the grid, so that few houses share a plane.
            x = left + column * cell + rng.uniform(0.05, 0.95) * (cell - size)
            y = left + row * cell + rng.uniform(0.05, 0.95) * (cell - size)
            wall = max(4.0, size / 12)
            door = size / 3
            lines.append(f"box {numbers(x, y, 0, x + size, y + size, height)}  stone")
            lines.append(f"carve box {numbers(x + wall, y + wall, 0, x + size - wall, y + size - wall, height - wall)}"
                         "  trim")
            lines.append(f"carve box {numbers(x + door, y - 1, 0, x + 2 * door, y + wall + 1, min(96, height - wall))}"
                         "  trim")
            lines.append(f"ramp {numbers(x, y, height, x + size, y + size, height + size / 3)}  planks rise=x")
            if (row * grid + column) % 3 == 0:
                lines.append(f"light {numbers(x + size / 2, y + size / 2, height / 2, size)}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--houses", action="store_true", help="hollow houses with lights, as Z1BSP")
    parser.add_argument("--grid", type=int, default=64, help="cells on each side")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    half = YARD // 2
    left = -half + MARGIN
    cell = (YARD - 2 * MARGIN) / args.grid
    world = 'world message="A generated city" ambient="20 22 26" _sun="-5 -3 6" _sunlight="60 64 72"'
    print(world + ("" if args.houses else " _format=z3bsp"))
    print("textures size=256 scale=0.5")
    print(f"room {numbers(-half, -half, 0, half, half, HEIGHT)}  stone top=sky1 bottom=cobbles")
    print("\n".join((houses if args.houses else towers)(rng, args.grid, cell, left)))
    print(f"light {numbers(-half + 2 * MARGIN, -half + 2 * MARGIN, 600, 2000)}")
    print(f"entity info_player_start {numbers(left + 32, left + 32, 24)} angle=45")


if __name__ == "__main__":
    main()
