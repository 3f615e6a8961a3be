#pragma once

// Sets and handles as the natives of the window classes pass them to macros.

#include <script/engine/hostapi.h>
#include <script/engine/value.h>
#include <script/engine/vm.h>

#include <memory>

namespace ziven {

/// Members 0..63 of the set passed as argument i.
inline uint64_t SetArg(zvengine::TCallContext &c, int i)
{
    const auto *set = static_cast<const zvengine::TSetObj *>(c.Raw(i)->O);
    return set ? set->Bits[0] : 0;
}

/// A new set of the run (count 1, the caller's to release).
inline zvengine::TSetObj *NewSet(zvengine::TVM &vm, uint64_t bits)
{
    zvengine::TSetObj *set = vm.Heap().NewSet();
    set->Bits[0] = bits;
    return set;
}

inline void ReturnSet(zvengine::TCallContext &c, uint64_t bits)
{
    zvengine::TSetObj *set = NewSet(c.VM(), bits);
    c.ReturnExisting(set);
    zvengine::Release(set);
}

/// The native of a script object that shares its state with the host.
template <typename T>
struct THandle
{
    std::shared_ptr<T> P;
};

template <typename T>
void DestroyHandle(void *native)
{
    delete static_cast<THandle<T> *>(native);
}

template <typename T>
T &HandleState(zvengine::TCallContext &c)
{
    auto *handle = static_cast<THandle<T> *>(c.Self());
    if (!handle)
        c.Raise(QStringLiteral("The object has been freed"));
    return *handle->P;
}

} // namespace ziven
