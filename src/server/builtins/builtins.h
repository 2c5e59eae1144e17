// The builtins that only the server program has, for its table.
#pragma once

#include "net/protocol/opcodes.h"

// entities.cpp: places, boxes, models and attachments.
void VM_setorigin();
void VM_setsize();
void VM_setmodel();
void VM_SV_setmodelindex();
void VM_SV_modelnameforindex();
void VM_SV_precache_model();
void VM_SV_precache_sound();
void VM_SV_makestatic();
void VM_SV_copyentity();
void VM_SV_setattachment();
void VM_SV_gettagindex();
void VM_SV_gettaginfo();

// traces.cpp: asking the world, and moving by its rules.
void VM_SV_traceline();
void VM_SV_tracebox();
void VM_SV_tracetoss();
void VM_SV_aim();
void VM_SV_droptofloor();
void VM_SV_walkmove();
void VM_SV_checkbottom();
void VM_SV_pointcontents();
void VM_SV_findradius();
void VM_SV_checkclient();
void VM_SV_checkpvs();
void VM_SV_getlight();

// messages.cpp: messages that the program composes itself.
void VM_SV_WriteByte();
void VM_SV_WriteChar();
void VM_SV_WriteShort();
void VM_SV_WriteLong();
void VM_SV_WriteCoord();
void VM_SV_WriteAngle();
void VM_SV_WriteString();
void VM_SV_WriteUnterminatedString();
void VM_SV_WriteEntity();
void VM_SV_WritePicture();

// effects.cpp: what everybody sees and hears.
void VM_SV_TempEffect(temp_entity_t type);
template <temp_entity_t Type>
void VM_SV_te()
{
    VM_SV_TempEffect(Type);
}
void VM_SV_particle();
void VM_SV_pointparticles();
void VM_SV_trailparticles();
void VM_SV_particleeffectnum();
void VM_SV_effect();
void VM_SV_lightstyle();
void VM_SV_sound();
void VM_SV_pointsound();
void VM_SV_ambientsound();

// clients.cpp: single clients, and the game as a whole.
void VM_SV_sprint();
void VM_SV_centerprint();
void VM_SV_stuffcmd();
void VM_SV_clientcommand();
void VM_SV_spawnclient();
void VM_SV_dropclient();
void VM_SV_clienttype();
void VM_SV_setcolor();
void VM_SV_setspawnparms();
void VM_SV_serverkey();
void VM_SV_pause();
void VM_SV_AddStat();
