// The builtins of the client-side program, by what they touch. Client machine current.
#pragma once

// Placing entities, and asking the world.
void VM_CL_setorigin();
void VM_CL_setmodel();
void VM_CL_setsize();
void VM_CL_spawn();
void VM_CL_traceline();
void VM_CL_tracebox();
void VM_CL_tracetoss();
void VM_CL_precache_model();
void VM_CL_findradius();
void VM_CL_lightstyle();
void VM_CL_pointcontents();
void VM_CL_makestatic();
void VM_CL_getlight();
void VM_CL_checkpvs();
void VM_CL_setmodelindex();
void VM_CL_modelnameforindex();
void VM_CL_copyentity();

// Tags and attachments.
void VM_CL_setattachment();
void VM_CL_gettagindex();
void VM_CL_gettaginfo();

// Monster steps.
void VM_CL_walkmove();
void VM_CL_droptofloor();
void VM_CL_checkbottom();

// Input, stats and the server's messages.
void VM_CL_makevectors();
void VM_CL_getstatf();
void VM_CL_getstati();
void VM_CL_getstats();
void VM_CL_setcursormode();
void VM_CL_getmousepos();
void VM_CL_getinputstate();
void VM_CL_setsensitivityscale();
void VM_CL_getplayerkey();
void VM_CL_registercmd();
void VM_CL_serverkey();
void VM_CL_isdemo();
void VM_CL_ReadByte();
void VM_CL_ReadChar();
void VM_CL_ReadShort();
void VM_CL_ReadLong();
void VM_CL_ReadCoord();
void VM_CL_ReadAngle();
void VM_CL_ReadString();
void VM_CL_ReadFloat();
void VM_CL_ReadPicture();

// Sound.
void VM_CL_sound();
void VM_CL_pointsound();
void VM_CL_ambientsound();
void VM_CL_setlistener();

// Effects on this client alone.
void VM_CL_te_blood();
// Takes two corners of a box, a speed and a count. The box is used as given, without being moved
// out of solid.
void VM_CL_te_bloodshower();
void VM_CL_te_explosionrgb();
void VM_CL_te_particlecube();
void VM_CL_te_particlerain();
// Takes the same five arguments in the same order as the rain.
void VM_CL_te_particlesnow();
void VM_CL_te_spark();
void VM_CL_te_gunshotquad();
void VM_CL_te_spikequad();
void VM_CL_te_superspikequad();
void VM_CL_te_explosionquad();
void VM_CL_te_smallflash();
// Takes a position, a radius, a lifetime and a colour, and makes light without particles or sound.
void VM_CL_te_customflash();
void VM_CL_te_gunshot();
void VM_CL_te_spike();
void VM_CL_te_superspike();
void VM_CL_te_explosion();
void VM_CL_te_tarexplosion();
void VM_CL_te_wizspike();
void VM_CL_te_knightspike();
void VM_CL_te_lavasplash();
void VM_CL_te_teleport();
// Takes a position, the first palette entry of a range and the number of entries in it.
void VM_CL_te_explosion2();
void VM_CL_te_lightning1();
void VM_CL_te_lightning2();
void VM_CL_te_lightning3();
void VM_CL_te_beam();
void VM_CL_te_plasmaburn();
void VM_CL_te_flamejet();
// Takes the effect number first, then a position, a vector and a count; a fifth argument, the
// colour, may be left out and is then 0.
void VM_CL_pointparticles();
// Here the entity comes first and the effect number second, followed by the two ends of the trail
// and the same optional colour.
void VM_CL_trailparticles();
void VM_CL_particle();
void VM_CL_effect();
// Gives the number that the two particle builtins above take. An unknown name gives -1, which they
// ignore, so a program may pass the result on unchecked.
void VM_CL_particleeffectnum();

// The particle spawner.
void VM_CL_InitParticleSpawner();
void VM_CL_ResetParticle();
void VM_CL_ParticleTheme();
void VM_CL_ParticleThemeSave();
void VM_CL_ParticleThemeFree();
void VM_CL_SpawnParticle();
void VM_CL_SpawnParticle2();

// The scene and the view.
void VM_CL_R_ClearScene();
void VM_CL_R_AddEntities();
void VM_CL_R_AddEntity();
void VM_CL_R_SetView();
void VM_CL_R_RenderScene();
void VM_CL_R_AddDynamicLight();
void VM_CL_unproject();
void VM_CL_project();
