#include "client/client.h"
#include "client/player_settings.h"
#include "core/text/info_string.h"
#include "host/host.h"
#include "support/console.h"

#include <gtest/gtest.h>

TEST(Wiring, ThePlayersSettingsReachTheUserInformation)
{
    test::StartCore();
    Host_WireHooks();
    CL_PlayerSettings_Init();
    test::Console("_cl_name Ann;_cl_color 79;_cl_rate 15000");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, "name"), "Ann");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, "topcolor"), "4");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, "bottomcolor"), "15");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo, "rate"), "15000");
}
