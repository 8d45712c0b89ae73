// A reply channel that keeps what a command answered, for tests that wait on it from another
// thread, and a small record maker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json/value.h"
#include "platform/shell/invoke.h"
#include "products/records.h"

namespace app_test {

struct Answer {
    bool resolved = false;
    std::string text;   // the success value's JSON text
    json::Value error;  // the failure value
};

class RecordingReply : public shell::ReplyChannel {
public:
    // Runs inside resolve or reject, before the answer is kept: what holds at reply time.
    std::function<void()> on_answer;

    void resolve(std::string json_text) override { finish(Answer{true, std::move(json_text), {}}); }
    void reject(json::Value error) override { finish(Answer{false, {}, std::move(error)}); }

    std::optional<Answer> wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, limit, [&] { return answer_.has_value(); });
        return answer_;
    }

    std::optional<Answer> answer() const {
        std::lock_guard lock(mutex_);
        return answer_;
    }

    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    void finish(Answer answer) {
        if (on_answer) on_answer();
        std::lock_guard lock(mutex_);
        ++calls_;
        answer_ = std::move(answer);
        answered_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<Answer> answer_;
    int calls_ = 0;
};

inline products::ProductDetails product(std::string id) {
    products::ProductDetails record;
    record.summary.id = id;
    record.summary.name = "product " + id;
    return record;
}

}  // namespace app_test
