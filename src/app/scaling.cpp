/*
 * Holds the process-wide window scaling factor as a relaxed atomic, along with the lookup of
 * stored modes and pixel rounding.
 */
#include "scaling.h"

#include <atomic>
#include <cmath>

namespace ziven {

namespace {

std::atomic<double> GFactor{1.0};

} // namespace

double ScalingFactor()
{
    return GFactor.load(std::memory_order_relaxed);
}

void SetScalingFactor(double factor)
{
    // Zero or negative factors are ignored.
    if (factor > 0.0)
        GFactor.store(factor, std::memory_order_relaxed);
}

double ScalingFactorOfMode(unsigned mode)
{
    static constexpr double Factors[] = {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
    // Example: mode 2 gives 1.5, mode 7 gives 0.0.
    return mode < std::size(Factors) ? Factors[mode] : 0.0;
}

int ScaleSize(int value)
{
    // 15 px at 1.25 is 18.75, rounded to 19.
    return static_cast<int>(std::lround(value * ScalingFactor()));
}

} // namespace ziven
