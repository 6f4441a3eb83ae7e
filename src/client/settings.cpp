#include "client/settings.hpp"

#include <atomic>

namespace ew::client {
namespace {

std::atomic<double> gWaitScale{1.0};

}  // namespace

void scaleRetryWaits(double factor) {
    gWaitScale = factor;
}

double retryWaitScale() {
    return gWaitScale;
}

}  // namespace ew::client
