// A disk that fills up, for the length of a scope: no file of this process grows past `room` bytes. A write that would
// cross the line writes what fits and then fails, as on a full disk.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace test {

class full_disk_t {
public:
    explicit full_disk_t(rlim_t room)
    {
        getrlimit(RLIMIT_FSIZE, &usual);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{room, usual.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~full_disk_t() { setrlimit(RLIMIT_FSIZE, &usual); }
    full_disk_t(const full_disk_t&) = delete;
    full_disk_t& operator=(const full_disk_t&) = delete;

private:
    rlimit usual;
};

} // namespace test
