/*
 * Defines the cvars that the client's modules share, each with its flags, name, default value as
 * text and help line. CL_RegisterSharedCvars passes pointers to the first 25 to
 * Cvar_RegisterVariables, while the last four are left to another caller. The objects are globals
 * that live until the program ends, so a pointer to one stays good after the call.
 */
#include "client/cvars.h"

cvar_t cl_upspeed{CVAR_SAVE, "cl_upspeed", "400", "vertical movement speed (while swimming or flying)"};
cvar_t cl_forwardspeed{CVAR_SAVE, "cl_forwardspeed", "400", "forward movement speed"};
cvar_t cl_backspeed{CVAR_SAVE, "cl_backspeed", "400", "backward movement speed"};
cvar_t cl_sidespeed{CVAR_SAVE, "cl_sidespeed", "350", "strafe movement speed"};
cvar_t cl_movespeedkey{CVAR_SAVE, "cl_movespeedkey", "2.0", "how much +speed multiplies keyboard movement speed"};
cvar_t cl_yawspeed{CVAR_SAVE, "cl_yawspeed", "140", "keyboard yaw turning speed"};
cvar_t cl_pitchspeed{CVAR_SAVE, "cl_pitchspeed", "150", "keyboard pitch turning speed"};
// The same for turning: yaw goes from 140 to 140 * 1.5 = 210, and pitch from 150 to 225.
cvar_t cl_anglespeedkey{CVAR_SAVE, "cl_anglespeedkey", "1.5", "how much +speed multiplies keyboard turning speed"};

cvar_t cl_nolerp{0, "cl_nolerp", "0", "network update smoothing"};
// The value is a rate as well as a switch, so 0 means no fade.
cvar_t cl_deathfade{CVAR_SAVE, "cl_deathfade", "0",
                    "fade screen to dark red when dead, value represents how fast the fade is (higher is faster)"};

cvar_t lookspring{CVAR_SAVE, "lookspring", "0",
                  "returns pitch to level with the floor when no longer holding a pitch key"};
cvar_t lookstrafe{CVAR_SAVE, "lookstrafe", "0", "move instead of turning"};
cvar_t sensitivity{CVAR_SAVE, "sensitivity", "3", "mouse speed multiplier"};
cvar_t freelook{CVAR_SAVE, "freelook", "1", "mouse controls pitch instead of forward/back"};
// This factor applies on top of sensitivity: the defaults give 3 * 0.022 = 0.066. A negative value
// inverts the mouse's up and down.
cvar_t m_pitch{CVAR_SAVE, "m_pitch", "0.022", "mouse pitch speed multiplier"};
cvar_t m_yaw{CVAR_SAVE, "m_yaw", "0.022", "mouse yaw speed multiplier"};
cvar_t m_forward{CVAR_SAVE, "m_forward", "1", "mouse forward speed multiplier"};
cvar_t m_side{CVAR_SAVE, "m_side", "0.8", "mouse side speed multiplier"};

// Read by the map loaders, by name: they sit below the client.
cvar_t cl_stainmaps{CVAR_SAVE, "cl_stainmaps", "0", "stains lightmaps, much faster than decals but blurred"};
// Neither this nor cl_stainmaps is declared in cvars.h. Changing a name string here would break
// the loaders' lookup without a compile error.
cvar_t cl_stainmaps_clearonload{CVAR_SAVE, "cl_stainmaps_clearonload", "1", "clear stainmaps on map restart"};

cvar_t cl_noplayershadow{CVAR_SAVE, "cl_noplayershadow", "0", "hide player shadow"};
cvar_t cl_velkorcursor{0, "cl_velkorcursor", "0",
                       "enables a mouse pointer which is able to click on entities in the world, useful for point and "
                       "click mods, see VELKOR_CLIENTCURSOR extension in kvextensions.zc"};
cvar_t cl_velkorcursor_notrace{0, "cl_velkorcursor_notrace", "0",
                               "disables traceline used in velkor cursor reporting to the game, saving some cpu time"};
// NetConn_ConnectionEstablished copies the value into the new connection, so a change takes effect
// with the next one. It keeps the low 16 bits: 65535 stays as it is, but 65537 becomes 1.
cvar_t zport{0, "zport", "0",
             "identification key for playing on zw servers (allows you to maintain a connection to a zorvaworld "
             "server even if your port changes)"};
cvar_t locs_enable{CVAR_SAVE, "locs_enable", "1",
                   "enables replacement of certain % codes in chat messages: %l (location), %d (last death location), "
                   "%h (health), %a (armor), %x (rockets), %c (cells), %r (rocket launcher status), %p (powerup "
                   "status), %w (weapon status), %t (current time in level)"};

// From here on the cvars are not in the list of CL_RegisterSharedCvars, so one added below needs
// its registration in CL_Parse_Init.
cvar_t cl_gameplayfix_soundsmovewithentities{
    0, "cl_gameplayfix_soundsmovewithentities", "1",
    "causes sounds made by lifts, players, projectiles, and any other entities, to move with the entity, so for "
    "example a rocket noise follows the rocket rather than staying at the starting position"};
// The values add up like bits: 1 for TE_GUNSHOT and 2 for TE_GUNSHOTQUAD make 3 for both.
cvar_t cl_sound_ric_gunshot{0, "cl_sound_ric_gunshot", "0",
                            "specifies if and when the related cl_sound_ric and cl_sound_tink sounds apply to "
                            "TE_GUNSHOT/TE_GUNSHOTQUAD, 0 = no sound, 1 = TE_GUNSHOT, 2 = TE_GUNSHOTQUAD, 3 = "
                            "TE_GUNSHOT and TE_GUNSHOTQUAD"};
cvar_t cl_readpicture_force{0, "cl_readpicture_force", "0",
                            "when enabled, the low quality pictures read by ReadPicture() are preferred over the high "
                            "quality pictures on the file system"};
// This records what the server can do, and is not a preference of the player's.
cvar_t cl_serverextension_download{0, "cl_serverextension_download", "0",
                                   "indicates whether the server supports the download command"};

void CL_RegisterSharedCvars()
{
    // The list follows the order of the definitions, which makes a missing entry easy to spot. The
    // compiler does not report one: the cvar would keep its default but not be registered by this
    // call.
    Cvar_RegisterVariables({&cl_upspeed,
                            &cl_forwardspeed,
                            &cl_backspeed,
                            &cl_sidespeed,
                            &cl_movespeedkey,
                            &cl_yawspeed,
                            &cl_pitchspeed,
                            &cl_anglespeedkey,
                            &cl_nolerp,
                            &cl_deathfade,
                            &lookspring,
                            &lookstrafe,
                            &sensitivity,
                            &freelook,
                            &m_pitch,
                            &m_yaw,
                            &m_forward,
                            &m_side,
                            &cl_stainmaps,
                            &cl_stainmaps_clearonload,
                            &cl_noplayershadow,
                            &cl_velkorcursor,
                            &cl_velkorcursor_notrace,
                            &zport,
                            &locs_enable});
}
