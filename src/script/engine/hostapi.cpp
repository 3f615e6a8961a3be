// The host binding API: registrations and what a native routine sees of its call.
#include "hostapi.h"

#include "program.h"
#include "vm.h"

namespace zvengine {

// The routine's name in a declaration text "function Name(...): T;". A plain scan: hosts
// register hundreds of methods at every start.
static QString DeclName(const QString& decl) {
  // Everything after the first space is the name part, which drops the leading keyword. Scanning
  // stops at '(', ';', ':' or a space. For example, "function Max(A, B: Integer): Integer;" gives
  // "Max", and "constructor Create;" gives "Create".
  QString rest = decl.section(QLatin1Char(' '), 1).trimmed();
  qsizetype end = 0;
  while (end < rest.size() && rest[end] != u'(' && rest[end] != u';' && rest[end] != u':' && rest[end] != u' ') ++end;
  return rest.left(end);
}

THost::THost() = default;
THost::~THost() = default;

void THost::AddConstant(const QString& name, const QVariant& value) {
  auto e = std::make_unique<TEntry>();
  e->Kind = TEntry::ekConstant;
  e->Name = name;
  e->Value = value;
  FEntries.push_back(std::move(e));
}

void THost::AddType(const QString& name, const QString& typeText) {
  auto e = std::make_unique<TEntry>();
  e->Kind = TEntry::ekType;
  e->Name = name;
  e->Text = typeText;
  FEntries.push_back(std::move(e));
}

TClassDef* THost::Class(const QString& name) const {
  // The search is linear and case-insensitive. The first match wins, and nullptr means the class
  // is not registered.
  for (auto& c : FClasses)
    if (c->Name.compare(name, Qt::CaseInsensitive) == 0) return c.get();
  return nullptr;
}

TClassDef* THost::AddClass(const QString& name, const QString& baseName) {
  // An empty base name, or a class naming itself as base, gives no base. An unknown base name also
  // gives nullptr, so a base must be registered before its subclasses.
  TClassDef* base = baseName.isEmpty() || baseName.compare(name, Qt::CaseInsensitive) == 0 ? nullptr : Class(baseName);
  // Registering an existing class again only resets its base: its methods and properties stay, and
  // no second entry is added, so its entry keeps its first position.
  if (TClassDef* c = Class(name)) {
    c->Base = base;
    return c;
  }
  auto c = std::make_unique<TClassDef>();
  c->Name = name;
  c->Base = base;
  FClasses.push_back(std::move(c));
  // Each new class gets one ekClass entry pointing at the TClassDef owned by FClasses. Growing the
  // vector moves the unique_ptrs, not the objects, so the pointer stays valid.
  auto e = std::make_unique<TEntry>();
  e->Kind = TEntry::ekClass;
  e->Name = name;
  e->Cls = FClasses.back().get();
  FEntries.push_back(std::move(e));
  return FClasses.back().get();
}

// cls is dereferenced unchecked and must not be null; the same holds for AddMethod, AddProperty
// and SetDestructor.
void THost::AddConstructor(TClassDef* cls, const QString& decl, TNativeFn fn) {
  auto m = std::make_unique<TMethodDef>();
  QString d = decl.trimmed();
  // An empty declaration becomes the default parameterless constructor, named "Create".
  m->Decl = d.isEmpty() ? QStringLiteral("constructor Create;") : d;
  m->Name = DeclName(m->Decl);
  m->Fn = std::move(fn);
  m->IsConstructor = true;
  m->Owner = cls;
  cls->Methods.push_back(std::move(m));
}

void THost::AddMethod(TClassDef* cls, const QString& decl, TNativeFn fn, bool isProtected) {
  auto m = std::make_unique<TMethodDef>();
  m->Decl = decl.trimmed();
  m->Name = DeclName(m->Decl);
  m->Fn = std::move(fn);
  m->Protected = isProtected;
  m->Owner = cls;
  cls->Methods.push_back(std::move(m));
}

void THost::AddClassRefMethod(const QString& decl, TNativeFn fn) {
  auto m = std::make_unique<TMethodDef>();
  m->Decl = decl.trimmed();
  m->Name = DeclName(m->Decl);
  m->Fn = std::move(fn);
  // Class-reference methods have no Owner and are kept apart from every class.
  FClassRefMethods.push_back(std::move(m));
}

void THost::AddProperty(TClassDef* cls, const QString& name, const QString& typeText, TNativeFn read,
                        TNativeFn write, bool isDefault) {
  auto p = std::make_unique<TPropDef>();
  p->Name = name;
  p->TypeText = typeText;
  p->Read = std::move(read);
  p->Write = std::move(write);
  p->Default = isDefault;
  p->Owner = cls;
  cls->Props.push_back(std::move(p));
}

void THost::SetDestructor(TClassDef* cls, std::function<void(void*)> fn, const void* family) {
  // A later call replaces both the destructor and the family.
  cls->Destroy = std::move(fn);
  cls->LayoutFamily = family;
}

void THost::AddFunction(const QString& decl, TNativeFn fn) {
  auto e = std::make_unique<TEntry>();
  e->Kind = TEntry::ekFunction;
  // The declaration is stored untrimmed, while the name comes from the trimmed text. The routine
  // is wrapped in its own unique_ptr.
  e->Text = decl;
  e->Name = DeclName(decl.trimmed());
  e->Fn = std::make_unique<TNativeFn>(std::move(fn));
  FEntries.push_back(std::move(e));
}

void THost::AddVariable(const QString& name, const QString& className, void* object) {
  auto e = std::make_unique<TEntry>();
  e->Kind = TEntry::ekVariable;
  e->Name = name;
  // Text holds the class name of a global object; the pointer is stored as given.
  e->Text = className;
  e->Object = object;
  FEntries.push_back(std::move(e));
}

// --- TCallContext

TValue& TCallContext::Slot(int i) const {
  // The frame holds the result in slot 0, Self in slot 1 for method calls, then the arguments. For
  // example, argument 0 is FFrame[2] in a method and FFrame[1] in a plain function. A var or out
  // parameter's slot holds a pointer to the caller's variable, so it is dereferenced, and reads
  // and writes reach that variable.
  int first = FNative.IsMethod ? 2 : 1;
  TValue& v = FFrame[first + i];
  if (i < int(FNative.Sig->Params.size()) && FNative.Sig->Params[size_t(i)].ByRef()) return *v.P;
  return v;
}

// Points past any by-reference indirection, at the value itself.
TValue* TCallContext::Raw(int i) const { return &Slot(i); }

int TCallContext::ArgCount() const { return int(FNative.Sig->Params.size()); }
int64_t TCallContext::Int(int i) const { return Slot(i).I; }
double TCallContext::Float(int i) const { return Slot(i).F; }
bool TCallContext::Bool(int i) const { return Slot(i).I != 0; }
QString TCallContext::Str(int i) const { return ToQString(Slot(i).O); }

static QVariant VarToQVariant(const TVar* v) {
  // A null variant and varEmpty both give an invalid QVariant. Currency and date come out as
  // double, and any other kind is read as an integer.
  if (!v) return QVariant();
  switch (v->VT) {
    case varEmpty: return QVariant();
    case varNull: return QVariant::fromValue(nullptr);
    case varDouble: case varSingle: case varCurrency: case varDate: return v->V.F;
    case varBoolean: return v->V.I != 0;
    case varUString: case varString: return ToQString(v->V.O);
    default: return qlonglong(v->V.I);
  }
}

QVariant TCallContext::Var(int i) const { return VarToQVariant(static_cast<const TVar*>(Slot(i).O)); }

void* TCallContext::Object(int i) const {
  // A freed host object reads as nil.
  auto* h = static_cast<THostObj*>(Slot(i).O);
  return h && !h->Freed ? h->Native : nullptr;
}

TClassDef* TCallContext::ObjectClass(int i) const {
  auto* h = static_cast<THostObj*>(Slot(i).O);
  return h && !h->Freed ? h->Cls : nullptr;
}

// The declared element type picks each conversion. A character becomes a one-character string, and
// a nil array gives an empty list.
QVariantList TCallContext::List(int i) const {
  QVariantList out;
  auto* a = static_cast<const TArr*>(Slot(i).O);
  if (!a) return out;
  const TType* el = a->Type->Elem;
  for (int64_t k = 0; k < a->Len; ++k) {
    const TValue& v = a->E[k];
    switch (el->Class) {
      case tcVariant: out << VarToQVariant(static_cast<const TVar*>(v.O)); break;
      case tcString: out << ToQString(v.O); break;
      case tcFloat: out << v.F; break;
      case tcBool: out << (v.I != 0); break;
      case tcChar: out << QString(QChar(char16_t(v.I))); break;
      default: out << qlonglong(v.I); break;
    }
  }
  return out;
}

void TCallContext::SetInt(int i, int64_t v) { Slot(i).I = v; }

void TCallContext::SetStr(int i, const QString& s) {
  TValue& v = Slot(i);
  TObj* old = v.O;
  // An empty string is stored as nil. The slot gets the new value before the old one is released,
  // so it never points at a released string.
  v.O = s.isEmpty() ? nullptr : FVM.Heap().NewStr(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())));
  Release(old);
}

void* TCallContext::Self() const {
  // Non-method calls have no Self.
  if (!FNative.IsMethod) return nullptr;
  auto* h = static_cast<THostObj*>(FFrame[1].O);
  return h ? h->Native : nullptr;
}

TClassDef* TCallContext::SelfClass() const {
  // A non-method call reports the class the routine was called on, such as a constructor's class.
  if (!FNative.IsMethod) return FNative.Cls;
  auto* h = static_cast<THostObj*>(FFrame[1].O);
  return h ? h->Cls : nullptr;
}

void TCallContext::Return(int64_t v) { FFrame[0].I = v; }
void TCallContext::Return(double v) { FFrame[0].F = v; }
// true and false are stored as 1 and 0 in the integer field.
void TCallContext::Return(bool v) { FFrame[0].I = v; }

void TCallContext::Return(const QString& s) {
  TObj* old = FFrame[0].O;
  FFrame[0].O = s.isEmpty() ? nullptr : FVM.Heap().NewStr(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())));
  Release(old);
}

void TCallContext::Return(const QVariant& v) {
  TVar* r = nullptr;
  THeap& heap = FVM.Heap();
  // An invalid QVariant returns a nil variant. Any type not listed is converted with toString and
  // stored as a string variant.
  switch (v.typeId()) {
    case QMetaType::UnknownType: r = nullptr; break;
    case QMetaType::Nullptr: r = heap.NewVar(varNull); break;
    case QMetaType::Bool: r = heap.NewVar(varBoolean); r->V.I = v.toBool(); break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
      r = heap.NewVar(varInt64);
      r->V.I = v.toLongLong();
      // Integers that fit 32 bits become varInteger and larger ones stay varInt64. For example, 5
      // gives varInteger and 5000000000 gives varInt64.
      if (r->V.I >= INT32_MIN && r->V.I <= INT32_MAX) r->VT = varInteger;
      break;
    case QMetaType::Double: case QMetaType::Float: r = heap.NewVar(varDouble); r->V.F = v.toDouble(); break;
    default: {
      QString s = v.toString();
      r = heap.NewVar(varUString);
      r->V.O = s.isEmpty() ? nullptr : heap.NewStr(std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())));
    }
  }
  TObj* old = FFrame[0].O;
  FFrame[0].O = r;
  Release(old);
}

void TCallContext::ReturnObject(void* native, TClassDef* cls, bool owned) {
  TObj* old = FFrame[0].O;
  // a constructor called on a subclass makes an object of that subclass
  if (FNative.IsConstructor && FNative.Cls && (!cls || FNative.Cls->InheritsFrom(cls))) cls = FNative.Cls;
  // A null native returns nil. When no class is given, the class the routine was called on is
  // used. For example, with a TBase constructor called on TDerived and cls TBase, the object is
  // typed TDerived. A borrowed object is one the script does not own.
  THostObj* h = native ? FVM.Heap().NewHostObj(cls ? cls : FNative.Cls, native) : nullptr;
  if (h) h->Borrowed = !owned;
  FFrame[0].O = h;
  Release(old);
}

void TCallContext::ReturnSelf() {
  // Outside a method call this leaves the result unchanged.
  if (!FNative.IsMethod) return;
  AssignM(FFrame[0], FFrame[1].O);
}

TValue TCallContext::CallScript(int64_t proc, const std::vector<TValue>& args) {
  int first = FNative.IsMethod ? 2 : 1;
  // The VM gets the address just past this call's argument slots. For example, a method with two
  // parameters passes FFrame + 4.
  return FVM.CallScript(proc, args, FFrame + first + int(FNative.Sig->Params.size()));
}

void TCallContext::ReturnExisting(TObj* object) { AssignM(FFrame[0], object); }

TObj* TCallContext::ReturnedObject() const { return FFrame[0].O; }

// Thrown as an xkException error, so script code can catch it like any raised exception.
void TCallContext::Raise(const QString& message) { throw EScriptError{xkException, message}; }

} // namespace zvengine

namespace zvengine {
// The script-side Self object, not its native pointer; nullptr outside method calls.
TObj* TCallContext::SelfObject() const { return FNative.IsMethod ? FFrame[1].O : nullptr; }
} // namespace zvengine
