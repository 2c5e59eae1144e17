#include "net/http/transfer.h"

#include "core/console.h"
#include "core/host_state.h"
#include "net/protocol/limits.h"

#include <sys/socket.h>

curl_transfer_t::curl_transfer_t(CURLM* multi, zstring_t url, zstring_t referer, fs_file_t output,
                                 std::span<uint8_t> buffer, const curl_host_filter_t& filter)
    : multi(multi), easy(curl_easy_init()), file(std::move(output)), buffer(buffer), filter(filter),
      start_offset(file ? std::max<int64_t>(FS_FileSize(file), 0) : 0),
      room(file ? static_cast<size_t>(std::max<int64_t>(MAX_DOWNLOAD_SIZE - start_offset, 0)) : buffer.size())
{
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, engineversion.c_str());
    curl_easy_setopt(easy, CURLOPT_REFERER, referer.c_str());
    curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, start_offset);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_SECOND);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_SECONDS);
    // A length announced beyond the room fails at once; 0 would be no limit, and the writing keeps to it anyway.
    if (room > 0)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(room));
    restrict_protocols();
    restrict_hosts();
    added = curl_multi_add_handle(multi, easy) == CURLM_OK;
}

curl_transfer_t::~curl_transfer_t()
{
    if (added)
        curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
}

// So that no redirection leads to a local file.
void curl_transfer_t::restrict_protocols()
{
#if CURL_AT_LEAST_VERSION(7, 85, 0)
    constexpr const char* protocols = "http,https,ftp";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    const CURLcode result = curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
#else
    constexpr long protocols = CURLPROTO_HTTP | CURLPROTO_HTTPS | CURLPROTO_FTP;
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, protocols);
    const CURLcode result = curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, protocols);
#endif
    if (result != CURLE_OK)
        Con_Print("^1WARNING:^7 for security reasons, please upgrade to libcurl 7.19.4 or above. In a later version of "
                  "Grimhollow, HTTP redirect support will be disabled for this libcurl version.\n");
}

// Every address that a name or a redirection leads to is checked as it is connected to. A connection kept open from
// another download, which may have been allowed more, is not taken over; nor is a proxy, which would make the address
// connected to the proxy's.
void curl_transfer_t::restrict_hosts()
{
    if (filter.reach == curl_reach_t::anywhere)
        return;
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
#if CURL_AT_LEAST_VERSION(7, 80, 0)
    // A redirection may still take over a kept connection.
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &BeforeRequest);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
#endif
}

bool curl_transfer_t::refuses(const std::optional<ip_address_t>& address)
{
    if (address && filter.allows(*address))
        return false;
    if (!std::exchange(refusal_reported, true)) {
        const char* url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        Curl_PrintRefusal(url ? url : "", address);
    }
    return true;
}

curl_socket_t curl_transfer_t::OpenSocket(void* transfer, curlsocktype, curl_sockaddr* address)
{
    if (static_cast<curl_transfer_t*>(transfer)->refuses(Curl_SocketIpAddress(address->addr, address->addrlen)))
        return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

#if CURL_AT_LEAST_VERSION(7, 80, 0)
int curl_transfer_t::BeforeRequest(void* transfer, char* peer_ip, char*, int, int)
{
    const bool refused = static_cast<curl_transfer_t*>(transfer)->refuses(Curl_ParseIpAddress(peer_ip));
    return refused ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}
#endif

// Any result but the full length makes libcurl give up.
size_t curl_transfer_t::Write(char* data, size_t size, size_t count, void* transfer)
{
    curl_transfer_t& self = *static_cast<curl_transfer_t*>(transfer);
    const bytes_t block = AsBytes({data, size * count});
    // A body without a length, or with more than its length said, could otherwise fill the disk.
    if (block.size() > self.room - self.received_bytes) {
        self.overflowed = true;
        return 0;
    }
    if (self.file) {
        if (!FS_Write(self.file, block))
            return 0;
    } else {
        std::copy(block.begin(), block.end(), self.buffer.begin() + self.received_bytes);
    }
    self.received_bytes += block.size();
    return block.size();
}

double curl_transfer_t::progress() const
{
    curl_off_t length = 0;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const auto start = static_cast<double>(start_offset);
    return length > 0 ? (start + static_cast<double>(received_bytes)) / (start + static_cast<double>(length)) : 0;
}

double curl_transfer_t::bytes_per_second() const
{
    curl_off_t speed = 0;
    curl_easy_getinfo(easy, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    return static_cast<double>(speed);
}

long curl_transfer_t::response_code() const
{
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}
