#pragma once
// The process-wide libcurl multi handle, driven by the shared Asio runtime through curl's
// multi-socket interface: Asio waits for the sockets curl names and runs curl's timer;
// every call into curl happens on one strand.
#include <curl/curl.h>

#include <memory>

namespace corvane::net {

// One transfer. The multi handle keeps it alive while it runs.
class Job {
public:
    virtual ~Job() = default;
    virtual CURL* easy() const = 0;
    // curl is done with the transfer; runs on the multi's strand, never for a removed job.
    virtual void finished(CURLcode result) = 0;
};

class Multi {
public:
    // Created on first use; lives until the process ends.
    static Multi& instance();

    // Both may be called from any thread.
    void add(std::shared_ptr<Job> job);
    // Stops the job if it still runs (its connection is closed); finished() is not called.
    void remove(std::shared_ptr<Job> job);

    class Impl;

private:
    Multi();
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::net
