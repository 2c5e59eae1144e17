#include "core/console/log.h"

#include "core/command_line.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/cvar.h"
#include "core/hooks.h"
#include "core/scope.h"
#include "core/system.h"

#include <sys/stat.h>
#include <unistd.h>

cvar_t log_file{CVAR_PLAYERS_OWN, "log_file", "", "filename to log messages to"};
cvar_t log_dest_udp{CVAR_PLAYERS_OWN, "log_dest_udp", "",
                    "UDP address to log messages to (in ZW rcon compatible format); multiple destinations can be "
                    "separated by spaces; DO NOT SPECIFY DNS NAMES HERE"};

namespace {

class append_file_t {
public:
    append_file_t() = default;
    append_file_t(const append_file_t&) = delete;
    append_file_t& operator=(const append_file_t&) = delete;
    ~append_file_t() { close(); }

    bool is_open() const { return descriptor >= 0; }

    void open(zstring_t file_name)
    {
        name = file_name;
        descriptor = core_hooks.open_for_append(file_name);
    }

    void close()
    {
        if (is_open())
            ::close(std::exchange(descriptor, -1));
    }

    void write(std::string_view text)
    {
        follow_replacement();
        while (is_open() && !text.empty()) {
            const ssize_t count = ::write(descriptor, text.data(), text.size());
            text.remove_prefix(count > 0 ? count : text.size());
        }
    }

private:
    // A file written in its place, as a condump or a saved configuration of its name is, takes the name from the one
    // that is open, and all that was written to that one was lost: the writing goes on at the end of the new file.
    void follow_replacement()
    {
        struct stat status;
        if (is_open() && fstat(descriptor, &status) == 0 && status.st_nlink == 0) {
            close();
            open(name);
        }
    }

    int descriptor = -1;
    std::string name;
};

// Printed text on its way into a connectionless print packet.
class print_packet_t {
public:
    // How many more characters fill it.
    size_t room() const { return bytes.empty() ? bytes.capacity() - HEADER.size() : bytes.room(); }

    // Adds what fits, and returns how much that was.
    size_t add(std::string_view text)
    {
        if (bytes.empty())
            bytes = HEADER;
        const size_t count = std::min(text.size(), bytes.room());
        bytes += text.substr(0, count);
        return count;
    }

    bool full() const { return bytes.room() == 0; }

    // A copy, since sending may print.
    fixed_string_t<1400> take() { return std::exchange(bytes, {}); }

private:
    static constexpr std::string_view HEADER = "\xFF\xFF\xFF\xFFn";
    fixed_string_t<1400> bytes;
};

// Sends the packet each time it fills.
void AddToPacket(print_packet_t& packet, std::string_view text, void (*send)())
{
    while (!text.empty()) {
        text.remove_prefix(packet.add(text));
        if (packet.full())
            send();
    }
}

// All under con_mutex.
append_file_t log_output;
std::string log_name; // what log_file held when the log was last opened
bool log_started;
std::string log_queue;
bool writing_log;
print_packet_t udp_packet;
bool sending_packet;

// Of the thread that runs the remote command; the other's lines are no part of the reply.
thread_local void (*send_redirected)(std::string_view packet);
print_packet_t redirect_packet;

void WriteStamp(const char* event)
{
    log_output.write(COM_Format("====== %s (%s) ======\n", event, Sys_TimeString("%a %b %d %H:%M:%S %Y").c_str()));
}

void CloseLog()
{
    WriteStamp("Log stopped");
    log_output.write("\n");
    log_output.close();
}

// A log that cannot be opened is tried again at each level start, but reported only when it is named.
void OpenLog(bool again)
{
    log_output.open(log_name);
    if (log_output.is_open())
        WriteStamp("Log started");
    else if (!again)
        Con_Printf("log_file: unable to write file \"%s\"\n", log_name.c_str());
}

void FollowLogFileName()
{
    if (log_name == log_file.string)
        return;
    CloseLog();
    log_name = log_file.string;
    if (!log_name.empty())
        OpenLog(false);
}

void AddToUdpPacket(std::string_view text)
{
    if (!log_dest_udp.string.empty())
        AddToPacket(udp_packet, text, Log_DestBuffer_Flush);
}

// From now on lines go straight to the log. The listeners are sent the whole queue in place of the packet gathered
// meanwhile, whose lines are the queue's last ones.
void WriteQueue()
{
    log_started = true;
    const std::string queued = std::exchange(log_queue, {});
    log_output.write(queued);
    udp_packet.take();
    AddToUdpPacket(queued);
}

} // namespace

void Log_Init()
{
    Cvar_RegisterVariables({&log_file, &log_dest_udp});
    if (COM_CheckParm("-condebug"))
        Cvar_SetQuick(log_file, "zconsole.log");
}

void Log_Start()
{
    lock_guard_t lock(con_mutex);
    scoped_value_t guard(writing_log, true);
    if (!log_output.is_open() && !log_name.empty() && log_name == log_file.string)
        OpenLog(true);
    else
        FollowLogFileName();
    if (log_started)
        return;
    WriteQueue();
    Log_DestBuffer_Flush();
}

// A program that ends before the log has started still leaves the log of all it printed. The listeners get the last
// lines too, which no frame is left to send.
void Log_Close()
{
    lock_guard_t lock(con_mutex);
    scoped_value_t guard(writing_log, true);
    if (!log_started) {
        FollowLogFileName();
        WriteQueue();
    }
    Log_DestBuffer_Flush();
    CloseLog();
}

void Log_ConPrint(std::string_view line)
{
    if (writing_log)
        return;
    scoped_value_t guard(writing_log, true);
    if (!log_started) {
        log_queue += line;
        return;
    }
    FollowLogFileName();
    log_output.write(line);
}

void Log_Printf(zstring_t file_name, const char* format, ...)
{
    char text[MAX_INPUTLINE];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(text, format, args);
    va_end(args);

    append_file_t file;
    file.open(file_name);
    file.write(text);
}

void Log_DestBuffer_Flush()
{
    lock_guard_t lock(con_mutex);
    const auto packet = udp_packet.take();
    if (packet.empty() || log_dest_udp.string.empty())
        return;
    scoped_value_t guard(sending_packet, true);
    core_hooks.send_log_packet(log_dest_udp.string, packet);
}

size_t Con_Rcon_Room()
{
    if (sending_packet)
        return SIZE_MAX;
    if (send_redirected)
        return redirect_packet.room();
    return log_dest_udp.string.empty() ? SIZE_MAX : udp_packet.room();
}

void Con_Rcon_AddText(std::string_view text)
{
    if (sending_packet)
        return;
    if (!send_redirected)
        AddToUdpPacket(text);
    else
        AddToPacket(redirect_packet, text, Con_Rcon_Redirect_Flush);
}

void Con_Rcon_Redirect_Init(void (*send)(std::string_view packet))
{
    lock_guard_t lock(con_mutex);
    redirect_packet.take();
    send_redirected = send;
}

void Con_Rcon_Redirect_Flush()
{
    lock_guard_t lock(con_mutex);
    if (!send_redirected)
        return;
    const auto packet = redirect_packet.take();
    scoped_value_t guard(sending_packet, true);
    // A command that prints nothing is still answered.
    send_redirected(packet.empty() ? "\xFF\xFF\xFF\xFFn" : packet.view());
}

void Con_Rcon_Redirect_End()
{
    Con_Rcon_Redirect_Flush();
    Con_Rcon_Redirect_Abort();
}

void Con_Rcon_Redirect_Abort()
{
    send_redirected = nullptr;
}

bool Con_Rcon_Redirect_Active()
{
    return send_redirected != nullptr;
}
