#pragma once

namespace ziven {

/// The factor our windows scale their pixel sizes with: 1.0 follows the desktop (Qt already
/// scales logical pixels to the screen), the fixed modes enlarge on top of that.
double ScalingFactor();
void SetScalingFactor(double factor);

/// The factor of a stored scaling mode: 0 automatic (1.0), 1 to 6 the fixed 125 % to 300 %;
/// 0.0 for any other value (which changes nothing).
double ScalingFactorOfMode(unsigned mode);

/// A pixel size times the scaling factor, rounded to the nearest integer.
int ScaleSize(int value);

} // namespace ziven
