#include "platform/net/multi.hpp"

#include <poll.h>

#include <stdexcept>
#include <unordered_map>

#include "platform/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace corvane::net {

class Multi::Impl {
public:
    Impl() : strand_(asio::make_strand(runtime::context())), timer_(strand_) {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl did not start");
        multi_ = curl_multi_init();
        if (!multi_) throw std::runtime_error("libcurl did not start");
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Impl::on_socket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Impl::on_timer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    }

    void add(std::shared_ptr<Job> job) {
        asio::post(strand_, [this, job = std::move(job)]() mutable {
            CURL* easy = job->easy();
            if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
                job->finished(CURLE_FAILED_INIT);
                return;
            }
            jobs_.emplace(easy, std::move(job));
        });
    }

    void remove(std::shared_ptr<Job> job) {
        // `job` stays alive in this closure, so its easy handle cannot be freed and reused
        // by a newer job before the lookup below.
        asio::post(strand_, [this, job = std::move(job)] {
            auto it = jobs_.find(job->easy());
            if (it == jobs_.end() || it->second != job) return;
            jobs_.erase(it);
            curl_multi_remove_handle(multi_, job->easy());
        });
    }

private:
    using Strand = asio::strand<asio::io_context::executor_type>;

    struct Socket {
        Socket(Strand& strand, curl_socket_t fd) : descriptor(strand), fd(fd) {}
        asio::posix::stream_descriptor descriptor;
        curl_socket_t fd;
        int want = 0;  // CURL_POLL_IN / OUT / INOUT
        bool reading = false;
        bool writing = false;
        bool poked = false;
        bool gone = false;  // curl stopped watching it (and may have closed it)
    };
    using SocketPtr = std::shared_ptr<Socket>;

    static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
        return static_cast<Impl*>(self)->watch(fd, what);
    }

    static int on_timer(CURLM*, long timeout_ms, void* self) {
        static_cast<Impl*>(self)->schedule(timeout_ms);
        return 0;
    }

    int watch(curl_socket_t fd, int what) {
        auto it = sockets_.find(fd);
        if (what == CURL_POLL_REMOVE) {
            if (it != sockets_.end()) {
                it->second->gone = true;
                // curl owns the descriptor and closes it itself.
                it->second->descriptor.release();
                sockets_.erase(it);
            }
            return 0;
        }
        if (it == sockets_.end()) {
            auto socket = std::make_shared<Socket>(strand_, fd);
            asio::error_code ec;
            socket->descriptor.assign(fd, ec);
            if (ec) {
                log::error("net", "cannot watch a connection: {}", ec.message());
                return -1;
            }
            it = sockets_.emplace(fd, std::move(socket)).first;
        }
        it->second->want = what;
        arm(it->second);
        return 0;
    }

    void arm(const SocketPtr& s) {
        if ((s->want & CURL_POLL_IN) && !s->reading) {
            s->reading = true;
            s->descriptor.async_wait(asio::posix::descriptor_base::wait_read, [this, s](const asio::error_code& ec) {
                s->reading = false;
                if (!ec && !s->gone) ready(s, CURL_CSELECT_IN);
            });
        }
        if ((s->want & CURL_POLL_OUT) && !s->writing) {
            s->writing = true;
            s->descriptor.async_wait(asio::posix::descriptor_base::wait_write, [this, s](const asio::error_code& ec) {
                s->writing = false;
                if (!ec && !s->gone) ready(s, CURL_CSELECT_OUT);
            });
        }
        poke(s);
    }

    // Asio's epoll waits are edge-triggered, while curl expects to hear about a socket for
    // as long as it is ready: after a read that left data behind, or a write that left room,
    // no new edge may ever come. So when the socket is ready already, act without waiting.
    void poke(const SocketPtr& s) {
        if (s->poked) return;
        short events = 0;
        if (s->want & CURL_POLL_IN) events |= POLLIN;
        if (s->want & CURL_POLL_OUT) events |= POLLOUT;
        if (events == 0) return;
        pollfd p{s->fd, events, 0};
        if (poll(&p, 1, 0) <= 0) return;
        int bits = 0;
        if (p.revents & (POLLIN | POLLHUP)) bits |= CURL_CSELECT_IN;
        if (p.revents & POLLOUT) bits |= CURL_CSELECT_OUT;
        if (p.revents & (POLLERR | POLLNVAL)) bits |= CURL_CSELECT_ERR;
        s->poked = true;
        asio::post(strand_, [this, s, bits] {
            s->poked = false;
            if (!s->gone) ready(s, bits);
        });
    }

    void ready(const SocketPtr& s, int bits) {
        act(s->fd, bits);
        if (!s->gone) arm(s);
    }

    void schedule(long timeout_ms) {
        if (timeout_ms < 0) {
            timer_.cancel();
            return;
        }
        // Even a zero timeout goes through the timer: curl must not be re-entered from
        // inside its own callback.
        timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        timer_.async_wait([this](const asio::error_code& ec) {
            if (!ec) act(CURL_SOCKET_TIMEOUT, 0);
        });
    }

    void act(curl_socket_t fd, int bits) {
        int running = 0;
        curl_multi_socket_action(multi_, fd, bits, &running);
        collect();
    }

    void collect() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            CURLcode result = msg->data.result;
            curl_multi_remove_handle(multi_, easy);
            auto it = jobs_.find(easy);
            if (it == jobs_.end()) continue;
            auto job = std::move(it->second);
            jobs_.erase(it);
            try {
                job->finished(result);
            } catch (const std::exception& e) {
                log::error("net", "{}", e.what());
            }
        }
    }

    Strand strand_;
    asio::steady_timer timer_;
    CURLM* multi_ = nullptr;
    std::unordered_map<CURL*, std::shared_ptr<Job>> jobs_;
    std::unordered_map<curl_socket_t, SocketPtr> sockets_;
};

Multi::Multi() : impl_(std::make_unique<Impl>()) {}

Multi& Multi::instance() {
    // Lives until exit: the runtime's threads may still reach it while the process ends.
    static Multi* multi = new Multi;
    return *multi;
}

void Multi::add(std::shared_ptr<Job> job) { impl_->add(std::move(job)); }

void Multi::remove(std::shared_ptr<Job> job) { impl_->remove(std::move(job)); }

}  // namespace corvane::net
