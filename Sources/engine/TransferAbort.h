#pragma once

#include <atomic>
#include <mutex>
#include <set>

namespace sagwerk {

struct TransferAbortCallbacks;

// Ends blocking libcurl transfers from another thread, for good: the sockets
// of the attached transfers are shut down, so a transfer waiting for data
// fails at once, and no attached transfer connects or goes on afterwards.
class TransferAbort final {
public:
    TransferAbort() = default;
    TransferAbort(const TransferAbort&) = delete;
    TransferAbort& operator=(const TransferAbort&) = delete;

    // Sets the socket and progress callbacks on a curl easy handle; the
    // handle must not outlive this object.
    void attach(void* curl);
    void abort();
    bool aborted() const { return aborted_.load(); }

private:
    friend struct TransferAbortCallbacks;

    std::atomic_bool aborted_{false};
    std::mutex mutex_;
    std::set<int> sockets_;
};

} // namespace sagwerk
