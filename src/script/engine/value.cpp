/*
 * Manages the lifetime of every counted script object. Each object from a New* call is linked into
 * one circular doubly linked ring headed by a sentinel, so the heap can free leftovers whatever
 * their counts are. Release in the header calls Destroy when a count reaches zero; Destroy unlinks
 * the object, releases its managed parts and then frees its memory. Clone and CopyPinned make the
 * copies that copy-on-write and pinned containers need. Fresh builds default values, giving
 * records and static arrays their own nested parts.
 */
#include "value.h"

#include <cstring>

namespace zvengine {

// An empty ring is the sentinel pointing at itself both ways, so Link and the unlinking in Destroy
// never meet a null neighbour.
THeap::THeap() {
  FSentinel.Prev = &FSentinel;
  FSentinel.Next = &FSentinel;
}

THeap::~THeap() { FreeAll(); }

// Inserts right after the sentinel, so the newest object is first in the ring; FLive counts every
// link.
void THeap::Link(TObj* o) {
  o->Next = FSentinel.Next;
  o->Prev = &FSentinel;
  FSentinel.Next->Prev = o;
  FSentinel.Next = o;
  ++FLive;
}

// Frees only the object's own memory and never touches the counts of its parts. FreeAll relies on
// this, because parts may already be gone when their owner is reached; Destroy releases the parts
// before it calls this.
static void FreeStorage(TObj* o) {
  switch (o->Kind) {
    case okString: delete static_cast<TStr*>(o); break;
    case okArray: {
      auto* a = static_cast<TArr*>(o);
      delete[] a->E;
      delete a;
      break;
    }
    case okRecord: {
      auto* r = static_cast<TRec*>(o);
      delete[] r->F;
      delete r;
      break;
    }
    case okSet: delete static_cast<TSetObj*>(o); break;
    case okVariant: delete static_cast<TVar*>(o); break;
    case okObject: {
      auto* h = static_cast<THostObj*>(o);
      // Objects the script never freed die with the run.
      if (!h->Freed && !h->Borrowed && h->Native && h->Layout) h->Layout->Destroy(h->Native);
      delete h;
      break;
    }
    // Constants are never allocated by a heap, so there is nothing to free.
    case okConstant: break;
  }
}

// Reached from Release when a count drops to zero, or from Unpin when the last pin goes and the
// count is already at zero or below.
void Destroy(TObj* o) {
  if (!o->Prev) return; // constants are not in a heap
  if (o->Pins) return;  // the last Unpin destroys it
  o->Prev->Next = o->Next;
  o->Next->Prev = o->Prev;
  // Count the object out of its heap: walk to the sentinel is too slow, so the heap's count is
  // only a statistic kept by FreeAll.
  switch (o->Kind) {
    case okArray: {
      auto* a = static_cast<TArr*>(o);
      // Only managed element types hold object pointers; other elements are raw integers or floats
      // and must not be released.
      if (a->Type->Elem->Managed)
        for (int64_t i = 0; i < a->Len; ++i) Release(a->E[i].O);
      break;
    }
    case okRecord: {
      auto* r = static_cast<TRec*>(o);
      for (size_t i = 0; i < r->Type->Fields.size(); ++i)
        if (r->Type->Fields[i].Type->Managed) Release(r->F[i].O);
      break;
    }
    case okVariant: {
      auto* v = static_cast<TVar*>(o);
      // A varUString variant owns one count on the string in V.O; other kinds hold plain numbers
      // there.
      if (v->VT == varUString) Release(v->V.O);
      break;
    }
    default: break;
  }
  FreeStorage(o);
}

// While Closing is true, natives must not release script objects. Next is read before the object
// is freed, because FreeStorage frees the node that holds it.
void THeap::FreeAll() {
  FClosing = true;
  TObj* o = FSentinel.Next;
  while (o != &FSentinel) {
    TObj* next = o->Next;
    FreeStorage(o);
    o = next;
  }
  FSentinel.Prev = &FSentinel;
  FSentinel.Next = &FSentinel;
  FLive = 0;
  FClosing = false;
}

TStr* THeap::NewStr(std::u16string s) {
  auto* o = new TStr;
  o->Kind = okString;
  o->S = std::move(s);
  Link(o);
  return o;
}

TArr* THeap::NewArr(const TType* type, int64_t len) {
  auto* a = new TArr;
  a->Kind = okArray;
  a->Type = type;
  a->Len = len;
  // At least one slot is allocated, so E is never null even for a zero-length array; the memset
  // makes every slot nil or 0.
  a->E = new TValue[size_t(len > 0 ? len : 1)];
  std::memset(static_cast<void*>(a->E), 0, sizeof(TValue) * size_t(len > 0 ? len : 1));
  Link(a);
  const TType* el = type->Elem;
  // Records and static arrays are values with storage of their own, so each element gets a
  // separate fresh object; every other element type stays zero.
  if (el->Class == tcRecord || el->Class == tcArray)
    for (int64_t i = 0; i < len; ++i) a->E[i] = Fresh(el);
  return a;
}

TRec* THeap::NewRec(const TType* type) {
  auto* r = new TRec;
  r->Kind = okRecord;
  r->Type = type;
  size_t n = type->Fields.size();
  r->F = new TValue[n ? n : 1];
  std::memset(static_cast<void*>(r->F), 0, sizeof(TValue) * (n ? n : 1));
  Link(r);
  for (size_t i = 0; i < n; ++i) r->F[i] = Fresh(type->Fields[i].Type);
  return r;
}

TSetObj* THeap::NewSet() {
  auto* s = new TSetObj;
  s->Kind = okSet;
  Link(s);
  return s;
}

TVar* THeap::NewVar(uint16_t vt) {
  auto* v = new TVar;
  v->Kind = okVariant;
  v->VT = vt;
  Link(v);
  return v;
}

THostObj* THeap::NewHostObj(TClassDef* cls, void* native) {
  auto* h = new THostObj;
  h->Kind = okObject;
  h->Cls = cls;
  h->Layout = cls ? cls->LayoutOwner() : nullptr;
  h->Native = native;
  Link(h);
  return h;
}

// An array[1..3] of a record type gives NewArr with length Hi - Lo + 1 = 3, and NewArr calls Fresh
// again for each element, so all three records exist right away.
TValue THeap::Fresh(const TType* type) {
  TValue v;
  v.I = 0;
  if (type->Class == tcRecord) v.O = NewRec(type);
  else if (type->Class == tcArray) v.O = NewArr(type, type->Hi - type->Lo + 1);
  return v;
}

// Only records and static arrays qualify; a dynamic array returns nullptr. The clone first shares
// every part. Each managed part that is itself pinned is then copied in turn, and the count the
// clone took on the shared original is dropped.
TObj* THeap::CopyPinned(TObj* o) {
  bool isStatic = o->Kind == okArray && static_cast<TArr*>(o)->Type->Class == tcArray;
  if (o->Kind != okRecord && !isStatic) return nullptr;
  TObj* c = Clone(o);
  auto part = [this](TValue& v) {
    if (!v.O || !v.O->Pins) return;
    if (TObj* copy = CopyPinned(v.O)) {
      Release(v.O);
      v.O = copy;
    }
  };
  if (isStatic) {
    auto* a = static_cast<TArr*>(c);
    if (a->Type->Elem->Managed)
      for (int64_t i = 0; i < a->Len; ++i) part(a->E[i]);
  } else {
    auto* r = static_cast<TRec*>(c);
    for (size_t i = 0; i < r->Type->Fields.size(); ++i)
      if (r->Type->Fields[i].Type->Managed) part(r->F[i]);
  }
  return c;
}

// Every copy shares its parts, with their counts raised. Strings and variants get new objects, and
// sets get a copy of their bits. Any other kind, such as a host object, comes back as the same
// object with one more count.
TObj* THeap::Clone(TObj* o) {
  switch (o->Kind) {
    case okString: return NewStr(static_cast<TStr*>(o)->S);
    case okArray: {
      auto* a = static_cast<TArr*>(o);
      auto* c = new TArr;
      c->Kind = okArray;
      c->Type = a->Type;
      c->Len = a->Len;
      c->E = new TValue[size_t(a->Len > 0 ? a->Len : 1)];
      // Only Len values are copied, not the padding slot that a zero-length array still allocates.
      std::memcpy(static_cast<void*>(c->E), a->E, sizeof(TValue) * size_t(a->Len));
      if (a->Type->Elem->Managed)
        for (int64_t i = 0; i < a->Len; ++i) AddRef(c->E[i].O);
      Link(c);
      return c;
    }
    case okRecord: {
      auto* r = static_cast<TRec*>(o);
      auto* c = new TRec;
      c->Kind = okRecord;
      c->Type = r->Type;
      size_t n = r->Type->Fields.size();
      c->F = new TValue[n ? n : 1];
      std::memcpy(static_cast<void*>(c->F), r->F, sizeof(TValue) * n);
      for (size_t i = 0; i < n; ++i)
        if (r->Type->Fields[i].Type->Managed) AddRef(c->F[i].O);
      Link(c);
      return c;
    }
    case okSet: {
      auto* s = NewSet();
      std::memcpy(s->Bits, static_cast<TSetObj*>(o)->Bits, sizeof s->Bits);
      return s;
    }
    case okVariant: {
      auto* v = static_cast<TVar*>(o);
      auto* c = NewVar(v->VT);
      c->V = v->V;
      if (v->VT == varUString) AddRef(c->V.O);
      return c;
    }
    default: AddRef(o); return o;
  }
}

// The UTF-16 units are handed to QString as QChar values, with no conversion.
QString ToQString(const TObj* o) {
  const std::u16string& s = StrOf(o);
  return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

// The string is never linked into a heap, so Destroy returns at its Prev check and FreeAll never
// frees it. Its count starts at 1 << 30, so ordinary releases do not bring it to zero.
TStr* MakeImmortalStr(const QString& s) {
  auto* o = new TStr;
  o->Kind = okString;
  o->Rc = 1 << 30;
  o->S.assign(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
  return o;
}

} // namespace zvengine
