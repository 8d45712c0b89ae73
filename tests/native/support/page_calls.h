// Page commands driven as the shell drives them: a backend state kept by type, and reply
// channels that record each call's one outcome as "resolve <JSON>" or "reject <JSON>".
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/router.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/shell/invoke.h"
#include "products/backend/provider.h"

namespace support {

class RecordedReplies {
  public:
    class Channel final : public shell::ReplyChannel {
      public:
        // Shared, so that a call answered after its caller gave up still has somewhere to go.
        explicit Channel(std::shared_ptr<RecordedReplies> owner) : owner_(std::move(owner)) {}
        void resolve(std::string json_text) override { owner_->record("resolve " + json_text); }
        void reject(json::Value error) override {
            owner_->record("reject " + json::to_string(error));
        }

      private:
        std::shared_ptr<RecordedReplies> owner_;
    };

    static std::shared_ptr<RecordedReplies> make() { return std::make_shared<RecordedReplies>(); }

    void record(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }

    bool wait_for(std::size_t count, std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return lines_.size() >= count; });
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// The application state with a backend source at origin, as start-up would build it.
inline shell::StateStore backend_state(const std::string& origin) {
    auto provider = products::backend::BackendProvider::create(
        {*url::Url::parse(origin + "/"), products::backend::Seconds(30)});
    shell::StateStore state;
    state.manage(products::AppState::create(
        std::make_shared<const products::backend::BackendProvider>(*std::move(provider))));
    return state;
}

// Starts one barcode look-up through the router; its reply goes to replies.
inline bool start_look_up(const shell::StateStore& state,
                          const std::shared_ptr<RecordedReplies>& replies,
                          const std::string& barcode) {
    const std::string arguments = R"({"barcode":")" + barcode + R"("})";
    return app::route_command({"get_product_by_barcode", *json::parse_value(arguments),
                               std::make_shared<RecordedReplies::Channel>(replies), &state});
}

}  // namespace support
