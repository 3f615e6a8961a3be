#pragma once

#include "types.h"

#include <cstdint>
#include <string>

namespace zvengine {

// Values.
//
// A register holds one TValue: 8 bytes, an integer, a float, a pointer to a counted object or a
// pointer to another register (var parameters). The compiler knows the static type of every
// register, so the VM never asks a value what it is; only Variants carry a type tag.
//
// Counted objects (strings, arrays, records, sets, variants, host objects) start with TObj.
// A null pointer is the empty string, the nil array, the empty set, the unassigned Variant.
// Strings, static arrays, records and sets have value semantics with copy-on-write: a copy shares
// the object and a write first makes the object unique. Dynamic arrays are shared references.
// Every object is linked into the heap of its run, which frees what is left at the end (cycles of
// dynamic arrays, values abandoned by an exception).
struct TObj;
struct TStr;

union TValue {
  int64_t I;
  double F;
  TObj* O;
  TValue* P;
};

enum TObjKind : uint8_t { okString, okArray, okRecord, okSet, okVariant, okObject, okConstant };

struct TObj {
  int32_t Rc = 1;
  TObjKind Kind = okString;
  uint16_t Pins = 0;  // pointers into the object that must stay valid (see opcodes.h, "Pins")
  TObj* Prev = nullptr;
  TObj* Next = nullptr;
};

struct TStr : TObj {
  std::u16string S;
};

struct TArr : TObj {
  const TType* Type = nullptr;   // the array type
  int64_t Len = 0;
  TValue* E = nullptr;
};

struct TRec : TObj {
  const TType* Type = nullptr;
  TValue* F = nullptr;
};

struct TSetObj : TObj {
  uint64_t Bits[4] = {0, 0, 0, 0};
};

// Variant type codes as VarType reports them.
enum TVarType : uint16_t {
  varEmpty = 0, varNull = 1, varSmallint = 2, varInteger = 3, varSingle = 4, varDouble = 5,
  varCurrency = 6, varDate = 7, varBoolean = 11, varVariant = 12, varShortInt = 16, varByte = 17,
  varWord = 18, varLongWord = 19, varInt64 = 20, varString = 256, varUString = 258,
};

struct TVar : TObj {
  uint16_t VT = varEmpty;
  TValue V{0};  // V.O is a TStr for strings
};

struct THostObj : TObj {
  TClassDef* Cls = nullptr;
  const TClassDef* Layout = nullptr;  // Cls->LayoutOwner(), what Native points to
  void* Native = nullptr;
  bool Freed = false;
  bool Borrowed = false;  // the host owns it (bound global variables)
};

class THeap {
public:
  THeap();
  ~THeap();
  THeap(const THeap&) = delete;
  THeap& operator=(const THeap&) = delete;

  TStr* NewStr(std::u16string s = {});
  TArr* NewArr(const TType* type, int64_t len);
  TRec* NewRec(const TType* type);
  TSetObj* NewSet();
  TVar* NewVar(uint16_t vt);
  THostObj* NewHostObj(TClassDef* cls, void* native);
  // A fresh value of a type: a record or static array with all its parts, else nil/0.
  TValue Fresh(const TType* type);
  // Copies for copy-on-write: the copy shares the parts (their counts go up).
  TObj* Clone(TObj* o);
  // A copy of a pinned record or static array for a new owner: its pinned parts are copied
  // too, so writes through the pointers the pins stand for reach only the original. nullptr
  // for other objects (dynamic arrays are shared on purpose).
  TObj* CopyPinned(TObj* o);
  void FreeAll();
  int64_t Live() const { return FLive; }
  // True while FreeAll runs: natives that hold script objects must not release them then.
  bool Closing() const { return FClosing; }

private:
  void Link(TObj* o);
  TObj FSentinel;
  int64_t FLive = 0;
  bool FClosing = false;
  friend void Destroy(TObj* o);
};

void Destroy(TObj* o);

inline void AddRef(TObj* o) {
  if (o) ++o->Rc;
}
inline void Release(TObj* o) {
  if (o && --o->Rc == 0) Destroy(o);
}
// Assign a managed value: count the new one, release the old one.
inline void AssignM(TValue& dst, TObj* src) {
  AddRef(src);
  TObj* old = dst.O;
  dst.O = src;
  Release(old);
}

// A managed value copied into dst. Values with pins are copied rather than shared (see
// THeap::CopyPinned); the test costs nothing beside the count it sits next to.
inline void CopyM(THeap& heap, TValue& dst, TObj* src) {
  if (src && src->Pins && dst.O != src) [[unlikely]] {
    if (TObj* c = heap.CopyPinned(src)) {
      TObj* old = dst.O;
      dst.O = c;
      Release(old);
      return;
    }
  }
  AssignM(dst, src);
}

// Pins the container o into a pin register; a register that still holds an earlier pin (left by
// Break or goto out of a with block) lets that one go first. A count that saturates keeps the
// object until the run ends.
constexpr uint16_t KPinSaturated = 0xFFFF;
inline void Unpin(TValue& slot) {
  TObj* o = slot.O;
  slot.O = nullptr;
  if (!o || o->Pins == KPinSaturated) return;
  if (--o->Pins == 0 && o->Rc <= 0) Destroy(o);
}
inline void Pin(TValue& slot, TObj* o) {
  if (slot.O) Unpin(slot);
  slot.O = o;
  if (o && o->Pins != KPinSaturated) ++o->Pins;
}

// String helpers; a null TStr is the empty string.
inline const std::u16string& StrOf(const TObj* o) {
  static const std::u16string empty;
  return o ? static_cast<const TStr*>(o)->S : empty;
}
QString ToQString(const TObj* o);
TStr* MakeImmortalStr(const QString& s);

} // namespace zvengine
