#pragma once

namespace korvel {

/// A conditional choice as an expression: TKVCond<QString>::Iff(found, name, fallback).
/// Both parts are evaluated before the call, as with any function.
template <typename T>
struct TKVCond
{
    static T Iff(bool condition, const T &truePart, const T &falsePart)
    {
        return condition ? truePart : falsePart;
    }
};

} // namespace korvel
