#pragma once
// What the tests of sending again share: a record of what a client tells of its retries, and the
// program's retry policy with shorter waits.

#include <mutex>
#include <vector>

#include "http/http.hpp"

namespace ew::test {

// Keeps what a client tells of its retries.
class Recorder : public ew::http::Observer {
  public:
    void retrying(const ew::http::RetryNotice& notice) override {
        std::lock_guard lock(mu_);
        notices_.push_back(notice);
    }
    void progress(const ew::http::Progress&) override {}
    std::vector<ew::http::RetryNotice> notices() const {
        std::lock_guard lock(mu_);
        return notices_;
    }

  private:
    mutable std::mutex mu_;
    std::vector<ew::http::RetryNotice> notices_;
};

// The program's policy with every wait a hundredth as long.
inline ew::http::Limits retrying(int retries = 3, double scale = 0.01) {
    ew::http::Limits limits;
    limits.retry.retries = retries;
    limits.retry.waitScale = scale;
    return limits;
}

}  // namespace ew::test
