// Receiving files is not built yet: a "file" item is noted and dropped. The download
// replaces this file.
#include "platform/log.hpp"
#include "send/download.hpp"

namespace corvane::send {

void start_download(std::shared_ptr<AppState>, Received prepared, nlohmann::json) {
    log::error("send", "receiving files is not part of this build; \"{}\" from {} was not fetched", prepared.id,
               prepared.from);
}

}  // namespace corvane::send
