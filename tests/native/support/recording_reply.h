// A reply channel that keeps every answer given through it, for tests that wait on it from
// another thread. One channel may serve one call or many.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/shell/invoke.h"

namespace support {

struct Answer {
    bool resolved = false;
    std::string text;   // the success value's JSON text
    json::Value error;  // the failure value

    // "resolve <JSON>" or "reject <JSON>".
    std::string line() const {
        return resolved ? "resolve " + text : "reject " + json::to_string(error);
    }
};

class RecordingReply final : public shell::ReplyChannel {
  public:
    // Runs inside resolve or reject, before the answer is kept: what holds at reply time.
    std::function<void()> on_answer;

    void resolve(std::string json_text) override { keep(Answer{true, std::move(json_text), {}}); }
    void reject(json::Value error) override { keep(Answer{false, {}, std::move(error)}); }

    // Waits until `count` answers have arrived; false when the time ran out first.
    bool wait_for(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return answered_.wait_for(lock, limit, [&] { return answers_.size() >= count; });
    }

    // The first answer, once it has arrived within the time.
    std::optional<Answer> wait(std::chrono::seconds limit = std::chrono::seconds(10)) {
        if (!wait_for(1, limit)) return std::nullopt;
        return answer();
    }

    std::optional<Answer> answer() const {
        std::lock_guard lock(mutex_);
        if (answers_.empty()) return std::nullopt;
        return answers_.front();
    }

    int calls() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(answers_.size());
    }

    // Every answer so far, in order, each as its line().
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> lines;
        for (const Answer& answer : answers_) lines.push_back(answer.line());
        return lines;
    }

  private:
    void keep(Answer answer) {
        if (on_answer) on_answer();
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answer));
        answered_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::vector<Answer> answers_;
};

}  // namespace support
