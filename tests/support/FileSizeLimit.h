#pragma once
// FileSizeLimit: a full disk without root. While one lives, no file of this process may grow past
// `bytes` (RLIMIT_FSIZE); a write that would pass it fails with EFBIG, or is cut short where it
// crosses, just as on a full disk. SIGXFSZ is ignored meanwhile, or the kernel would end the
// process instead. Only the soft limit is lowered, so it is raised back on destruction.

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};
