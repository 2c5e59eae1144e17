/*
 * Draws a stack of one-line bands ending at the bottom of the screen: a timed text set from the
 * console, the HTTP downloads, and the transfer named in cl_static. The ageing call runs down the
 * text's time and refreshes the transfer rate, which drawing then only reads. height() and draw()
 * test the same conditions, so a line added to one must be added to the other.
 */
#include "presentation/screen/infobar.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "presentation/screen/layout.h"

namespace {

constexpr int LINE_HEIGHT = 8;

line_string_t scr_infobarstring;
double scr_infobartime;

void SCR_InfoBar_f()
{
    // The command's own name counts too, so a text with spaces has to be quoted to arrive as one
    // argument.
    if (Cmd_Argc() != 3)
        return Con_Print("usage:\ninfobar expiretime \"string\"\n");
    scr_infobartime = COM_ToDouble(Cmd_Argv(1));
    scr_infobarstring = Cmd_Argv(2);
}

void MeasureTransferRate()
{
    const bool idle = cl_static.transfer_name.empty();
    // While idle this falls through on each call, dropping stray bytes and moving the start time
    // along, so a new transfer gets its first reading after a full second.
    if (!idle && host_realtime < cl_static.transfer_rate_time + 1)
        return;
    cl_static.transfer_rate = idle ? 0 : SaturateToInt(static_cast<double>(cl_static.transfer_rate_bytes));
    cl_static.transfer_rate_bytes = 0;
    cl_static.transfer_rate_time = host_realtime;
}

zstring_t TransferLine()
{
    const transfer_state_t& t = cl_static;
    if (cl_static.protocol == PROTOCOL_ZW)
        return COM_FormatTemp("Downloading %s %3i%% (%i) at %i bytes/s", t.transfer_name.c_str(), t.transfer_percent,
                              t.transfer_length, t.transfer_rate);
    return COM_FormatTemp("Downloading %s %3i%% (%i/%i) at %i bytes/s", t.transfer_name.c_str(), t.transfer_percent,
                          t.transfer_length, t.transfer_capacity, t.transfer_rate);
}

zstring_t DownloadLine(const curl_download_info_t& download)
{
    const char* name = download.filename.c_str();
    if (download.queued)
        return COM_FormatTemp("Still in queue: %s", name);
    // Progress is a fraction: 0.425 prints as 42.5%. At zero the percentage shows as question
    // marks.
    if (download.progress > 0)
        return COM_FormatTemp("Downloading %s ...  %5.1f%% @ %.1f KiB/s", name, download.progress * 100,
                              download.speed / 1024);
    return COM_FormatTemp("Downloading %s ...  ???.?%% @ %.1f KiB/s", name, download.speed / 1024);
}

} // namespace

void SCR_InfoBar_Init()
{
    Cmd_AddCommand("infobar", SCR_InfoBar_f, "display a text in the infobar (usage: infobar expiretime string)");
}

void SCR_AgeInfoBar(double seconds)
{
    scr_infobartime -= seconds;
    MeasureTransferRate();
}

int infobar_t::height() const
{
    // Each condition adds 0 or 1: two downloads and a live text make 3 lines, 24 units high.
    const size_t lines =
        http.downloads.size() + !http.when_done.empty() + !cl_static.transfer_name.empty() + (scr_infobartime > 0);
    return LINE_HEIGHT * static_cast<int>(lines);
}

void infobar_t::draw() const
{
    float y = ScreenHeight() - static_cast<float>(height());
    const auto add_line = [&](zstring_t text, const text_style_t& style, const vec4_t& band) {
        // Outside a game the band is made opaque, whatever alpha was asked for.
        SCR_DrawBanner(y, text, style, CL_InGame() ? band : Vec4(band.xyz(), 1));
        y += LINE_HEIGHT;
    };
    constexpr text_style_t plain{.font = FONT_INFOBAR, .ignore_color_codes = true};

    if (!http.when_done.empty())
        add_line(http.when_done, {.font = FONT_INFOBAR, .color = Black(1), .ignore_color_codes = true}, White(0.8f));
    for (const curl_download_info_t& download : http.downloads)
        add_line(DownloadLine(download), plain, Black(0.5f));
    if (!cl_static.transfer_name.empty())
        add_line(TransferLine(), plain, Black(0.5f));
    if (scr_infobartime > 0)
        add_line(scr_infobarstring, {.font = FONT_INFOBAR}, Black(0.5f));
}
