#pragma once

#include <algorithm>
#include <vector>

// The median of timed runs (0 for none).
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
