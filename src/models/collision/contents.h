// What things are made of: the engine's supercontents bits, and the map families' own numbers for the same.
#pragma once

constexpr int SUPERCONTENTS_SOLID = 0x1;
constexpr int SUPERCONTENTS_WATER = 0x2;
constexpr int SUPERCONTENTS_SLIME = 0x4;
constexpr int SUPERCONTENTS_LAVA = 0x8;
constexpr int SUPERCONTENTS_SKY = 0x10;
constexpr int SUPERCONTENTS_BODY = 0x20; // the boxes of players, monsters and other solid entities
constexpr int SUPERCONTENTS_CORPSE = 0x40;
constexpr int SUPERCONTENTS_NODROP = 0x80;
constexpr int SUPERCONTENTS_PLAYERCLIP = 0x100;
constexpr int SUPERCONTENTS_MONSTERCLIP = 0x200;
constexpr int SUPERCONTENTS_DONOTENTER = 0x400;
constexpr int SUPERCONTENTS_BOTCLIP = 0x800;
constexpr int SUPERCONTENTS_OPAQUE = 0x1000; // blocks a line of sight
constexpr int SUPERCONTENTS_LIQUIDSMASK = SUPERCONTENTS_WATER | SUPERCONTENTS_SLIME | SUPERCONTENTS_LAVA;

// The contents numbers of Z1BSP maps, which are also what script programs see.
constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int CONTENTS_WATER = -3;
constexpr int CONTENTS_SLIME = -4;
constexpr int CONTENTS_LAVA = -5;
constexpr int CONTENTS_SKY = -6;

int Mod_Z1BSP_SuperContentsFromNativeContents(int contents); // an unknown number is empty
int Mod_Z1BSP_NativeContentsFromSuperContents(int supercontents);

// Z3BSP contents are bits too; those without a counterpart are dropped.
int Mod_Z3BSP_SuperContentsFromNativeContents(int contents);
int Mod_Z3BSP_NativeContentsFromSuperContents(int supercontents);
