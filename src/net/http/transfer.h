// One libcurl transfer, into a file or into memory. Only the download manager uses this.
#pragma once

#include "core/text/string.h"
#include "fs/file.h"
#include "net/http/reach.h"

#include <curl/curl.h>

// A transfer that stays below this speed for this long has failed.
inline constexpr long LOW_SPEED_BYTES_PER_SECOND = 256;
inline constexpr long LOW_SPEED_SECONDS = 45;

class curl_transfer_t {
public:
    // Begins at once. With an open `file` it appends to that, asking only for what the file lacks, and fails before
    // the file would grow beyond MAX_DOWNLOAD_SIZE; otherwise it fills `buffer`, and fails before it would overflow.
    // It connects only to the hosts that `filter` allows, and fails at the first other.
    curl_transfer_t(CURLM* multi, zstring_t url, zstring_t referer, fs_file_t file, std::span<uint8_t> buffer,
                    const curl_host_filter_t& filter = {});
    ~curl_transfer_t();
    curl_transfer_t(const curl_transfer_t&) = delete;
    curl_transfer_t& operator=(const curl_transfer_t&) = delete;

    // False when libcurl would not take it on.
    bool running() const { return added; }
    bool is(const CURL* handle) const { return handle == easy; }

    size_t received() const { return received_bytes; }
    // Those since the last call.
    size_t take_new_bytes() { return received_bytes - std::exchange(counted_bytes, received_bytes); }
    // 0 while the length is unknown.
    double progress() const;
    double bytes_per_second() const;
    long response_code() const;

    // True when it failed because there was more than the file or the buffer may hold.
    bool too_large() const { return overflowed; }
    // False when some of the file could not be written.
    bool close_file() { return !file || FS_Close(file); }

private:
    void restrict_protocols();
    void restrict_hosts();
    // Says why, the first time.
    bool refuses(const std::optional<ip_address_t>& address);
    static size_t Write(char* data, size_t size, size_t count, void* transfer);
    static curl_socket_t OpenSocket(void* transfer, curlsocktype purpose, curl_sockaddr* address);
    static int BeforeRequest(void* transfer, char* peer_ip, char* local_ip, int peer_port, int local_port);

    CURLM* multi;
    CURL* easy;
    bool added = false;
    fs_file_t file;
    std::span<uint8_t> buffer;
    curl_host_filter_t filter;
    bool refusal_reported = false;
    curl_off_t start_offset;
    size_t room; // what may be received
    bool overflowed = false;
    size_t received_bytes = 0;
    size_t counted_bytes = 0;
};
