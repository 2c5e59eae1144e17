/*
 * Defines the server's settings as static cvar_t objects, each with its flags, name, default text
 * and description, and makes them known to the console. Defining one does not register it:
 * SV_RegisterVariables must run, after `gamemode` is settled, since two of its three steps read
 * that. It registers the static settings by address, then allocates further ones for programs to
 * store values in, and last overrides some defaults that do not suit the running game. Nothing
 * here acts on a setting; the rest of the server and the programs read the values.
 */
#include "server/cvars.h"

#include "core/game_mode.h"
#include "core/memory.h"

// The arguments are the flags, the name on the console, the default as text, and the description.
// The default is text even for numbers, so a setting can also hold a name or a format.
cvar_t coop{0, "coop", "0", "players fight the monsters together"};
cvar_t deathmatch{0, "deathmatch", "0", "players fight each other; programs may give the value more meaning"};
cvar_t fraglimit{CVAR_NOTIFY, "fraglimit", "0", "frags that end a deathmatch level, 0 for no limit"};
cvar_t timelimit{CVAR_NOTIFY, "timelimit", "0", "minutes that end a deathmatch level, 0 for no limit"};
cvar_t teamplay{CVAR_NOTIFY, "teamplay", "0",
                "players of one color are a team; programs may give the value more meaning"};
// In this and the other settings that ask something of the program, the server only offers the
// value. Whether anything comes of it depends on the program that is loaded.
cvar_t noexit{CVAR_NOTIFY, "noexit", "0", "asks the program to keep players from leaving a deathmatch level"};
cvar_t samelevel{CVAR_NOTIFY, "samelevel", "0", "asks the program to repeat the level instead of going on"};
cvar_t nomonsters{0, "nomonsters", "0", "asks the program to leave out the monsters"};
cvar_t pausable{0, "pausable", "1", "allow players to pause or not"};
cvar_t skill{0, "skill", "1", "difficulty: 0 easy, 1 normal, 2 hard, 3 nightmare"};
cvar_t pr_checkextension{CVAR_READONLY, "pr_checkextension", "1",
                         "tells programs that the checkextension builtin exists"};
cvar_t cutscene{0, "cutscene", "1", "asks the program to play its cutscenes"};
cvar_t halflifebsp{
    0, "halflifebsp", "0",
    "indicates the current map is hlbsp format (useful to know because of different bounding box sizes)"};

// A remote server names its client program on the player's machine, and could name a server program there too: a
// file that it sent would then run in the player's own game, with the player's trust.
cvar_t sv_progs{CVAR_SERVERS_GAME_ONLY, "sv_progs", "progs.dat", "the server program to load"};
cvar_t cszc_progname{CVAR_SERVERS_GAME_ONLY, "cszc_progname", "csprogs.dat", "name of csprogs.dat file to load"};
// The checksum and the size below go together to identify one file. The "none" value is -1 because
// 0 could be a real checksum, and a size is never negative. CVAR_READONLY marks both as values
// that the engine sets, not the user.
cvar_t cszc_progcrc{
    CVAR_READONLY, "cszc_progcrc", "-1",
    "CRC of csprogs.dat file to load (-1 is none), only used during level changes and then reset to -1"};
cvar_t cszc_progsize{
    CVAR_READONLY, "cszc_progsize", "-1",
    "file size of csprogs.dat file to load (-1 is none), only used during level changes and then reset to -1"};
// This holds a protocol's name, not a number, so it has to be looked up before use and a misspelt
// name has no protocol.
cvar_t sv_protocolname{
    0, "sv_protocolname", "KV7",
    "selects network protocol to host for (values include ZORVA, ZORVAKV, MORVENAMOVIE, KV1 and up)"};
cvar_t sv_entpatch{0, "sv_entpatch", "1", "enables loading of .ent files to override entities in the bsp"};
cvar_t sv_random_seed{
    0, "sv_random_seed", "",
    "when set, seeds the random numbers at each level start so that runs repeat; for debugging and benchmarks"};

cvar_t slowmo{0, "slowmo", "1.0", "controls game speed, 0.5 is half speed, 2 is double speed"};
cvar_t sys_ticrate{CVAR_SAVE, "sys_ticrate", "0.0138889",
                   "how long a server frame is in seconds, 0.05 is 20fps server rate, 0.1 is 10fps (can not be set "
                   "higher than 0.1), 0 runs as many server frames as possible (makes games against bots a little "
                   "smoother, overwhelms network players), 0.0138889 matches ZorvaWorld physics"};
cvar_t sv_fixedframeratesingleplayer{0, "sv_fixedframeratesingleplayer", "1",
                                     "a local game ticks by sys_ticrate too, instead of following the frame rate"};
cvar_t sv_checkforpacketsduringsleep{
    0, "sv_checkforpacketsduringsleep", "0",
    "wakes up for each packet between ticks, which lowers pings and costs processor time"};
cvar_t sv_threaded{0, "sv_threaded", "0", "runs the server on a thread of its own; read only at start-up"};

cvar_t sv_echobprint{CVAR_SAVE, "sv_echobprint", "1", "prints gamecode bprint() calls to server console"};
cvar_t sv_maxrate{CVAR_SAVE | CVAR_NOTIFY, "sv_maxrate", "1000000", "most bytes a second that one client may be sent"};
cvar_t sv_ratelimitlocalplayer{0, "sv_ratelimitlocalplayer", "0",
                               "applies the rate and packet size limits to the local player too"};
cvar_t sv_clmovement_enable{0, "sv_clmovement_enable", "1",
                            "lets clients predict their own movement, whose moves are then run as they arrive"};
// In milliseconds, while sv_client_t::ping is in seconds, so a comparison has to scale one of
// them: a limit of 50 stands for a ping of 0.05. With the default of 0 no ping is below the limit,
// and nobody is kept from predicting.
cvar_t sv_clmovement_minping{0, "sv_clmovement_minping", "0",
                             "a client whose ping in milliseconds is below this may not predict for a while"};
// Also in milliseconds: the default of 1000 is one second. It has no effect while
// sv_clmovement_minping is 0, as no client then falls below that limit.
cvar_t sv_clmovement_minping_disabletime{0, "sv_clmovement_minping_disabletime", "1000", "that while, in milliseconds"};
cvar_t sv_clmovement_inputtimeout{0, "sv_clmovement_inputtimeout", "0.2",
                                  "seconds without a move after which the server moves a predicting client itself"};
// The player's own: only a server of the player's own reads them, so a server he visits would have each of his later
// games recorded onto his disk, or say where, and the folder of his demos would no longer be kept from downloads.
cvar_t sv_autodemo_perclient{CVAR_SAVE | CVAR_PLAYERS_OWN, "sv_autodemo_perclient", "0",
                             "1 records a demo of each client on the server, 2 includes what the client sends"};
// The slash puts the demos in a folder of their own. The time goes down to the minute only, so two
// demos begun in the same minute share this beginning, and what follows it in the name has to tell
// them apart.
cvar_t sv_autodemo_perclient_nameformat{CVAR_SAVE | CVAR_PLAYERS_OWN, "sv_autodemo_perclient_nameformat",
                                        "sv_autodemos/%Y-%m-%d_%H-%M",
                                        "strftime format with which the names of those demos begin"};
// The general switch, on by default. The four settings below each open up one more kind of file
// and are off by default, so a server out of the box offers downloads but leaves those kinds out.
cvar_t sv_allowdownloads{0, "sv_allowdownloads", "1", "lets clients download files over the game connection"};
// The player's own: a server the player visits could otherwise have the player's later games hand out the player's
// packs and what lies in them, his scripts, or what it had the player fetch into dlcache/ from wherever the player's
// machine reaches.
cvar_t sv_allowdownloads_archive{CVAR_PLAYERS_OWN, "sv_allowdownloads_archive", "0",
                                 "lets them download .pak and .pk3 archives"};
cvar_t sv_allowdownloads_config{CVAR_PLAYERS_OWN, "sv_allowdownloads_config", "0",
                                "lets them download .cfg and .rc scripts, which may hold passwords"};
cvar_t sv_allowdownloads_dlcache{CVAR_PLAYERS_OWN, "sv_allowdownloads_dlcache", "0",
                                 "lets them download files under dlcache/"};
cvar_t sv_allowdownloads_inarchive{CVAR_PLAYERS_OWN, "sv_allowdownloads_inarchive", "0",
                                   "lets them download files that lie inside archives"};

cvar_t sv_onlycszcnetworking{0, "sv_onlycszcnetworking", "0",
                             "sends only players and entities with a SendEntity function"};
// The cheap test, on by default. The test by lines of sight further down is a separate one and off
// by default; the settings that begin with sv_cullentities_trace_ only shape that second test and
// do nothing while it is off.
cvar_t sv_cullentities_pvs{0, "sv_cullentities_pvs", "1", "leaves out entities outside the potentially visible set"};
cvar_t sv_cullentities_nevercullbmodels{0, "sv_cullentities_nevercullbmodels", "0",
                                        "always sends doors, lifts and other parts of the map"};
cvar_t sv_cullentities_stats{0, "sv_cullentities_stats", "0", "prints how many entities each client is sent"};
cvar_t sv_cullentities_trace{0, "sv_cullentities_trace", "0",
                             "leaves out entities that no line of sight reaches; costly, but foils wall hacks"};
// Keeps an entity from flickering when the few lines tried happen to miss it for a moment. One
// second is about 72 ticks at the default rate. sv_client_t::seenuntil holds, for each entity
// number, the time at which this grace ends.
cvar_t sv_cullentities_trace_delay{0, "sv_cullentities_trace_delay", "1",
                                   "seconds for which an entity is still sent after it was last seen"};
// Much shorter than the delay for other entities, about 14 ticks at the default rate, because a
// longer one would keep giving away where a player went after stepping behind a wall.
cvar_t sv_cullentities_trace_delay_players{0, "sv_cullentities_trace_delay_players", "0.2",
                                           "seconds for which a player is still sent after they were last seen"};
cvar_t sv_cullentities_trace_enlarge{0, "sv_cullentities_trace_enlarge", "0",
                                     "grows the box that the lines aim at by this many times its size"};
cvar_t sv_cullentities_trace_entityocclusion{0, "sv_cullentities_trace_entityocclusion", "0",
                                             "doors and other parts of the map block the lines too"};
cvar_t sv_cullentities_trace_prediction{0, "sv_cullentities_trace_prediction", "1",
                                        "also looks from where the player is about to be"};
// At the default sv_maxspeed of 320, looking 0.2 seconds ahead moves the viewpoint by up to 320 *
// 0.2 = 64 units. That lets an entity around a corner be sent shortly before the player can see
// it.
cvar_t sv_cullentities_trace_prediction_time{0, "sv_cullentities_trace_prediction_time", "0.2",
                                             "how many seconds ahead that is at most"};
// The cost grows with the product of lines, entities and clients: 2 lines for 100 entities and 8
// clients are 1600 traces for one round of updates. Fewer lines are cheaper but miss more entities
// that are partly visible.
cvar_t sv_cullentities_trace_samples{0, "sv_cullentities_trace_samples", "2", "lines tried for each entity"};
cvar_t sv_cullentities_trace_samples_extra{0, "sv_cullentities_trace_samples_extra", "2",
                                           "lines tried for an entity that gives light"};
// Players get more lines than other entities, since one that is wrongly left out seems to appear
// from nowhere. For 16 clients that each test 15 others, 8 lines make 16 * 15 * 8 = 1920 traces.
cvar_t sv_cullentities_trace_samples_players{0, "sv_cullentities_trace_samples_players", "8",
                                             "lines tried for a player"};

cvar_t sv_gravity{CVAR_NOTIFY, "sv_gravity", "800", "how fast things fall, in units a second squared"};
// At the default tick, 2000 units a second is about 28 units a tick. A higher limit lets entities
// cover more ground in a single move.
cvar_t sv_maxvelocity{CVAR_NOTIFY, "sv_maxvelocity", "2000", "speed limit for all entities"};
cvar_t sv_stepheight{CVAR_NOTIFY, "sv_stepheight", "18", "highest step that can be walked up"};
// Works only together with sv_gameplayfix_stepwhilejumping. That one is on by default and this one
// is off, so by default this is the setting that decides.
cvar_t sv_jumpstep{CVAR_NOTIFY, "sv_jumpstep", "0", "players can step up while in the air"};
cvar_t sv_nostep{CVAR_NOTIFY, "sv_nostep", "0", "players cannot walk up steps"};
cvar_t sv_wallfriction{CVAR_NOTIFY, "sv_wallfriction", "1", "running into a wall slows a player down"};
cvar_t sv_freezenonclients{CVAR_NOTIFY, "sv_freezenonclients", "0", "stops time for everything but the players"};
cvar_t sv_debugmove{CVAR_NOTIFY, "sv_debugmove", "0", "traces test every entity instead of those nearby"};
// A cosine is at most 1, so the default of 2 is a bound that no target can meet, which turns the
// aiming off. A value of 0.866 would accept targets within about 30 degrees of the aim, and a
// smaller value widens that cone.
cvar_t sv_aim{CVAR_SAVE, "sv_aim", "2",
              "least cosine of the angle within which shots are aimed automatically; 1 or more turns that off"};
cvar_t sv_sound_land{0, "sv_sound_land", "demon/dland2.wav", "sound of a monster landing hard"};
cvar_t sv_sound_watersplash{0, "sv_sound_watersplash", "misc/h2ohit1.wav",
                            "sound of an entity entering or leaving water"};

cvar_t sv_playerphysicszc{CVAR_NOTIFY, "sv_playerphysicszc", "1",
                          "lets the program's SV_PlayerPhysics replace the built-in player movement"};
cvar_t sv_maxspeed{CVAR_NOTIFY, "sv_maxspeed", "320", "fastest that a player can run"};
cvar_t sv_accelerate{0, "sv_accelerate", "10", "how fast a player gains speed on the ground"};
cvar_t sv_friction{CVAR_NOTIFY, "sv_friction", "4", "how fast a player loses speed on the ground"};
cvar_t edgefriction{0, "edgefriction", "1", "multiplies the friction near a ledge"};
cvar_t sv_stopspeed{CVAR_NOTIFY, "sv_stopspeed", "100", "below this speed friction stops a player quickly"};
// Together with sv_gravity this sets the height of a jump, speed squared over twice the gravity:
// 270 * 270 / (2 * 800) is about 45 units, reached after 270 / 800 = 0.34 seconds. Changing either
// value changes which ledges can be reached; the tick rate shifts the result a little.
cvar_t sv_jumpvelocity{0, "sv_jumpvelocity", "270", "upward speed of a jump"};
cvar_t sv_maxairspeed{0, "sv_maxairspeed", "30", "most speed that a player can gain in the air"};
// The fallback is a negative value and not 0, because 0 is meaningful here: no gain of speed in
// the air. By default the value of sv_accelerate, 10, is thus used, and changing that one also
// changes movement in the air.
cvar_t sv_airaccelerate{0, "sv_airaccelerate", "-1",
                        "how fast a player gains speed in the air; negative uses sv_accelerate"};
cvar_t sv_airaccel_zw{0, "sv_airaccel_zw", "1", "share of ZW-style air control"};
cvar_t sv_airaccel_sideways_friction{0, "sv_airaccel_sideways_friction", "",
                                     "friction on sideways movement in the air"};
// In this and the next two settings 0 means "not set", unlike in sv_airaccelerate, where a
// negative value has that role. While they are 0, the general air settings apply to slowing down
// and strafing too.
cvar_t sv_airstopaccelerate{0, "sv_airstopaccelerate", "0", "when set, replaces sv_airaccelerate for slowing down"};
cvar_t sv_airstrafeaccelerate{0, "sv_airstrafeaccelerate", "0",
                              "when set, replaces sv_airaccelerate for strafing alone"};
cvar_t sv_maxairstrafespeed{0, "sv_maxairstrafespeed", "0", "when set, replaces sv_maxairspeed for strafing alone"};
cvar_t sv_aircontrol{0, "sv_aircontrol", "0", "how sharply a player who only presses forward can turn in the air"};
// By default both this and sv_waterfriction follow their ground settings, 10 and 4. A server that
// changes sv_accelerate or sv_friction therefore changes swimming as well, unless it sets these to
// 0 or more.
cvar_t sv_wateraccelerate{0, "sv_wateraccelerate", "-1",
                          "how fast a player gains speed in water; negative uses sv_accelerate"};
cvar_t sv_waterfriction{CVAR_NOTIFY, "sv_waterfriction", "-1",
                        "how fast a player loses speed in water; negative uses sv_friction"};
cvar_t sv_idealpitchscale{0, "sv_idealpitchscale", "0.8",
                          "how far the view tilts on stairs when not looking with the mouse"};
cvar_t sv_kestrobunny_airforwardaccel{0, "sv_kestrobunny_airforwardaccel", "1.00001",
                                      "bunny hopping: acceleration up to sv_maxspeed"};
cvar_t sv_kestrobunny_accel{0, "sv_kestrobunny_accel", "0.1585", "bunny hopping: acceleration beyond sv_maxspeed"};
cvar_t sv_kestrobunny_topspeed{0, "sv_kestrobunny_topspeed", "925", "bunny hopping: the speed at which that ends"};
// The switch for the whole group: at the default of 0 the other sv_kestrobunny_ settings have no
// effect. Once it is on, sv_kestrobunny_accel covers the speeds from sv_maxspeed, 320, up to
// sv_kestrobunny_topspeed, 925.
cvar_t sv_kestrobunny_turnaccel{0, "sv_kestrobunny_turnaccel", "0",
                                "bunny hopping: how sharply a player can turn; 0 turns bunny hopping off"};
cvar_t sv_kestrobunny_backtosideratio{0, "sv_kestrobunny_backtosideratio", "0.8",
                                      "bunny hopping: lower values lose less speed in turns"};

// The settings from here on choose between ways in which the engine can behave, since programs
// written for one behaviour can break under another. AdjustForGameMode changes five of them for
// certain games, so the defaults written here are not the last word.
cvar_t sv_gameplayfix_blowupfallenzombies{0, "sv_gameplayfix_blowupfallenzombies", "1",
                                          "findradius also finds entities that are not solid"};
cvar_t sv_gameplayfix_consistentplayerprethink{0, "sv_gameplayfix_consistentplayerprethink", "0",
                                               "all players think before any of them moves"};
// Has three states, so it must be read as a signed number: a plain test for nonzero would treat -1
// and 1 alike, though they are opposites.
cvar_t sv_gameplayfix_delayprojectiles{
    0, "sv_gameplayfix_delayprojectiles", "1",
    "1: entities do not move in the tick that made them; -1: they always do; 0: it depends on their number"};
cvar_t sv_gameplayfix_droptofloorstartsolid{0, "sv_gameplayfix_droptofloorstartsolid", "1",
                                            "droptofloor copes with entities that start in solid"};
cvar_t sv_gameplayfix_droptofloorstartsolid_nudgetocorrect{0, "sv_gameplayfix_droptofloorstartsolid_nudgetocorrect",
                                                           "1", "droptofloor first tries to nudge them free"};
cvar_t sv_gameplayfix_easierwaterjump{0, "sv_gameplayfix_easierwaterjump", "1",
                                      "a player who jumps out of water keeps their speed against the edge"};
// The two ways differ for large entities. With a radius of 100, an entity 110 units away along an
// axis with a box 32 units wide has its near side at 94: it is found when this is on, and missed
// when it measures to the center.
cvar_t sv_gameplayfix_findradiusdistancetobox{0, "sv_gameplayfix_findradiusdistancetobox", "1",
                                              "findradius measures to an entity's box instead of its center"};
cvar_t sv_gameplayfix_gravityunaffectedbyticrate{0, "sv_gameplayfix_gravityunaffectedbyticrate", "0",
                                                 "jumps are equally high at every tick rate"};
cvar_t sv_gameplayfix_grenadebouncedownslopes{0, "sv_gameplayfix_grenadebouncedownslopes", "1",
                                              "bouncing entities do not come to rest on the way down a slope"};
cvar_t sv_gameplayfix_multiplethinksperframe{0, "sv_gameplayfix_multiplethinksperframe", "1",
                                             "an entity may think more than once in a tick"};
cvar_t sv_gameplayfix_noairborncorpse{0, "sv_gameplayfix_noairborncorpse", "1",
                                      "an entity that rests on another falls when that one goes"};
// An exception to sv_gameplayfix_noairborncorpse, so it matters only while that is on. It keeps
// items hanging where a mapper placed them on a part of the map that the program then removed.
cvar_t sv_gameplayfix_noairborncorpse_allowsuspendeditems{0, "sv_gameplayfix_noairborncorpse_allowsuspendeditems", "1",
                                                          "unless it rested on a part of the map that was removed"};
cvar_t sv_gameplayfix_nudgeoutofsolid{0, "sv_gameplayfix_nudgeoutofsolid", "1",
                                      "entities inside a part of the map are pushed out"};
cvar_t sv_gameplayfix_nudgeoutofsolid_bias{0, "sv_gameplayfix_nudgeoutofsolid_bias", "0",
                                           "and by this many units more"};
// With the default sv_maxairspeed of 30 and a wished speed of 320, the acceleration is worked out
// from 30 instead of 320, so speed in the air builds up far more slowly. AdjustForGameMode turns
// this on for GAME_VAELIX.
cvar_t sv_gameplayfix_z2airaccelerate{0, "sv_gameplayfix_z2airaccelerate", "0",
                                      "air acceleration goes by sv_maxairspeed instead of the full wished speed"};
cvar_t sv_gameplayfix_nogravityonground{0, "sv_gameplayfix_nogravityonground", "0",
                                        "no gravity on the ground, so that players do not slide down slopes"};
cvar_t sv_gameplayfix_setmodelrealbox{0, "sv_gameplayfix_setmodelrealbox", "1",
                                      "setmodel gives mesh models their own box instead of a fixed one"};
cvar_t sv_gameplayfix_slidemoveprojectiles{0, "sv_gameplayfix_slidemoveprojectiles", "1",
                                           "tossed entities move on in the tick in which they hit something"};
cvar_t sv_gameplayfix_stepdown{0, "sv_gameplayfix_stepdown", "0", "players stay on the ground when going down stairs"};
cvar_t sv_gameplayfix_stepwhilejumping{0, "sv_gameplayfix_stepwhilejumping", "1", "lets sv_jumpstep take effect"};
cvar_t sv_gameplayfix_stepmultipletimes{0, "sv_gameplayfix_stepmultipletimes", "1",
                                        "players can climb several steps in one tick"};
cvar_t sv_gameplayfix_swiminbmodels{0, "sv_gameplayfix_swiminbmodels", "1",
                                    "liquids in doors and other parts of the map count"};
cvar_t sv_gameplayfix_upwardvelocityclearsongroundflag{0, "sv_gameplayfix_upwardvelocityclearsongroundflag", "1",
                                                       "an entity that is given upward speed leaves the ground"};
cvar_t sv_gameplayfix_downtracesupportsongroundflag{0, "sv_gameplayfix_downtracesupportsongroundflag", "1",
                                                    "a short trace down keeps a slowly moving player on the ground"};

namespace {

// Makes a setting at run time and registers it; nothing here frees it, so it stays for as long as
// its pool. Only the name is copied, as callers build it in a temporary buffer. The value and
// description are passed on as pointers, so callers should give text that lives as long as the
// setting; all of them use string literals.
void AddStorage(uint32_t flags, std::string_view name, const char* value, const char* description)
{
    void* memory = Mem_Alloc(zonemempool, sizeof(cvar_t));
    // The object is constructed in place in the allocated memory, because registering takes a
    // reference to a finished cvar_t. A local variable would not do: it would be gone when this
    // function returns.
    Cvar_RegisterVariable(*new (memory) cvar_t(flags, Mem_StrDup(zonemempool, name), value, description));
}

// Gives programs settings in which they can keep values without creating their own. Eleven are
// made for every game: saved1 to saved4, scratch1 to scratch4, savedgamecfg, gamecfg and temp1.
// GAME_MORVENA gets 20 more.
void RegisterProgramStorage()
{
    const char* const saved = "unused cvar in zorva that is saved to config.cfg on exit, can be used by mods";
    const char* const unsaved = "unused cvar in zorva, can be used by mods";
    for (int i = 1; i <= 4; i++) {
        // CVAR_SAVE is what sets the two families apart: saved1 keeps its value in the config file
        // from one run to the next, and scratch1 starts again from "0". Programs look these up by
        // name, so the names and the numbering from 1 must stay.
        AddStorage(CVAR_SAVE, COM_FormatTemp("saved%i", i), "0", saved);
        AddStorage(0, COM_FormatTemp("scratch%i", i), "0", unsaved);
    }
    AddStorage(CVAR_SAVE, "savedgamecfg", "1", saved);
    AddStorage(0, "gamecfg", "0", unsaved);
    AddStorage(0, "temp1", "0", unsaved);
    // The numbers start at 0 and are padded to two digits, so the names run from morx00 to morx19:
    // the eighth is morx07, not morx7. They have no flags and so are not written to the config
    // file.
    if (gamemode == GAME_MORVENA) {
        for (int i = 0; i < 20; i++)
            AddStorage(0, COM_FormatTemp("morx%02i", i), "0", "morvena data storage cvar (used in singleplayer)");
    }
}

// Sets values that differ from the defaults above for the games in its table; a game without a row
// keeps the defaults. To adapt another game, add a row.
void AdjustForGameMode()
{
    // `var` is a reference, so each row refers to the setting itself and not to a copy. The const
    // on the table does not stop the loop from changing the setting through it.
    const struct {
        gamemode_t game;
        cvar_t& var;
        float value;
    } adjustments[] = {
        {GAME_MORVENA, sv_gameplayfix_upwardvelocityclearsongroundflag, 0},
        {GAME_MORVENA, sv_gameplayfix_blowupfallenzombies, 0},
        {GAME_SARNWICK, sv_gameplayfix_blowupfallenzombies, 0},
        {GAME_SARNWICK, sys_ticrate, 0.02f},
        {GAME_SARNWICK, sv_gameplayfix_slidemoveprojectiles, 0},
        {GAME_TAMSK, sv_gameplayfix_findradiusdistancetobox, 0},
        {GAME_VAELIX, sv_gameplayfix_z2airaccelerate, 1},
    };
    // Goes through the whole table without stopping at a match, since a game may have several
    // rows: GAME_SARNWICK has three. If two rows named the same game and setting, the later one
    // would win.
    for (const auto& adjustment : adjustments) {
        if (adjustment.game == gamemode)
            Cvar_SetValueQuick(adjustment.var, adjustment.value);
    }
}

} // namespace

// Call it once at start-up, before anything looks these settings up by name. A new setting defined
// above must also be added to this list, or the console and the programs cannot find it, even
// though C++ code can still read the object.
void SV_RegisterVariables()
{
    // clang-format off
    Cvar_RegisterVariables({
        &coop, &deathmatch, &fraglimit, &timelimit, &teamplay, &noexit, &samelevel, &nomonsters, &pausable, &skill,
        &pr_checkextension, &cutscene, &halflifebsp, &sv_progs, &cszc_progname, &cszc_progcrc, &cszc_progsize,
        &sv_protocolname, &sv_entpatch, &sv_random_seed, &slowmo, &sys_ticrate, &sv_fixedframeratesingleplayer,
        &sv_checkforpacketsduringsleep, &sv_threaded, &sv_echobprint, &sv_maxrate, &sv_ratelimitlocalplayer,
        &sv_clmovement_enable, &sv_clmovement_minping, &sv_clmovement_minping_disabletime, &sv_clmovement_inputtimeout,
        &sv_autodemo_perclient, &sv_autodemo_perclient_nameformat, &sv_allowdownloads, &sv_allowdownloads_archive,
        &sv_allowdownloads_config, &sv_allowdownloads_dlcache, &sv_allowdownloads_inarchive, &sv_onlycszcnetworking,
        &sv_cullentities_pvs, &sv_cullentities_nevercullbmodels, &sv_cullentities_stats, &sv_cullentities_trace,
        &sv_cullentities_trace_delay, &sv_cullentities_trace_delay_players, &sv_cullentities_trace_enlarge,
        &sv_cullentities_trace_entityocclusion, &sv_cullentities_trace_prediction,
        &sv_cullentities_trace_prediction_time, &sv_cullentities_trace_samples, &sv_cullentities_trace_samples_extra,
        &sv_cullentities_trace_samples_players, &sv_gravity, &sv_maxvelocity, &sv_stepheight, &sv_jumpstep, &sv_nostep,
        &sv_wallfriction, &sv_freezenonclients, &sv_debugmove, &sv_aim, &sv_sound_land, &sv_sound_watersplash,
        &sv_playerphysicszc, &sv_maxspeed, &sv_accelerate, &sv_friction, &edgefriction, &sv_stopspeed, &sv_jumpvelocity,
        &sv_maxairspeed, &sv_airaccelerate, &sv_airaccel_zw, &sv_airaccel_sideways_friction, &sv_airstopaccelerate,
        &sv_airstrafeaccelerate, &sv_maxairstrafespeed, &sv_aircontrol, &sv_wateraccelerate, &sv_waterfriction,
        &sv_idealpitchscale, &sv_kestrobunny_airforwardaccel, &sv_kestrobunny_accel, &sv_kestrobunny_topspeed,
        &sv_kestrobunny_turnaccel, &sv_kestrobunny_backtosideratio, &sv_gameplayfix_blowupfallenzombies,
        &sv_gameplayfix_consistentplayerprethink, &sv_gameplayfix_delayprojectiles,
        &sv_gameplayfix_droptofloorstartsolid, &sv_gameplayfix_droptofloorstartsolid_nudgetocorrect,
        &sv_gameplayfix_easierwaterjump, &sv_gameplayfix_findradiusdistancetobox,
        &sv_gameplayfix_gravityunaffectedbyticrate, &sv_gameplayfix_grenadebouncedownslopes,
        &sv_gameplayfix_multiplethinksperframe, &sv_gameplayfix_noairborncorpse,
        &sv_gameplayfix_noairborncorpse_allowsuspendeditems, &sv_gameplayfix_nudgeoutofsolid,
        &sv_gameplayfix_nudgeoutofsolid_bias, &sv_gameplayfix_z2airaccelerate, &sv_gameplayfix_nogravityonground,
        &sv_gameplayfix_setmodelrealbox, &sv_gameplayfix_slidemoveprojectiles, &sv_gameplayfix_stepdown,
        &sv_gameplayfix_stepwhilejumping, &sv_gameplayfix_stepmultipletimes, &sv_gameplayfix_swiminbmodels,
        &sv_gameplayfix_upwardvelocityclearsongroundflag, &sv_gameplayfix_downtracesupportsongroundflag,
    });
    // clang-format on
    RegisterProgramStorage();
    // Comes after the registration, so that the values are set on settings that the console
    // already knows. It replaces their current values, so it must run before a config file or the
    // user sets them, or it would undo that choice.
    AdjustForGameMode();
}
