#pragma once

#include <memory>
#include <mutex>

namespace qv {

// Per-scan cancellation flag, shared by the model that starts a scan and the worker that polls it.
class ScanToken {
public:
    void cancel();
    bool cancelled() const;

    // True when the token is cancelled or the application-wide flag is raised; no token means the flag alone.
    static bool isCancelled(const std::shared_ptr<ScanToken>& token);

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

using ScanTokenPtr = std::shared_ptr<ScanToken>;

inline ScanTokenPtr makeScanToken()
{
    return std::make_shared<ScanToken>();
}

// The application-wide companion of every token; each check consults it too.
class ScanCancellation {
public:
    static ScanCancellation& shared();
    void raise();
    void reset();
    bool flag() const;

private:
    mutable std::mutex m_lock;
    bool m_flag = false;
};

} // namespace qv
