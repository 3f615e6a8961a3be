#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zvengine {

struct TType;
struct TClassDef;
class TCallContext;

enum TTypeClass : uint8_t {
  tcVoid, tcInt, tcFloat, tcBool, tcChar, tcString, tcEnum, tcSet, tcArray, tcDynArray,
  tcRecord, tcProc, tcClass, tcVariant, tcNil, tcOpenArray, tcConstArray,
};

// Integer sizes; WRAP takes them as its C operand.
enum TIntSize : uint8_t { isByte, isShortInt, isWord, isSmallInt, isInteger, isCardinal, isInt64 };
enum TFloatSize : uint8_t { fsSingle, fsDouble, fsCurrency };
enum TParamMode : uint8_t { pmValue, pmConst, pmVar, pmOut };

struct TField {
  QString Name;
  TType* Type = nullptr;
};

struct TParam {
  QString Name;
  TType* Type = nullptr;
  TParamMode Mode = pmValue;
  bool ByRef() const { return Mode == pmVar || Mode == pmOut; }
};

struct TSignature {
  std::vector<TParam> Params;
  TType* Result = nullptr; // nullptr for a procedure
};

// A type of the script. The compiled program owns all of them; the VM reads array and record
// layouts from them at run time.
struct TType {
  TTypeClass Class = tcVoid;
  QString Name;
  TIntSize IntSize = isInteger;
  TFloatSize FloatSize = fsDouble;
  int64_t Lo = 0;   // static array bounds, enumeration and set base range
  int64_t Hi = 0;
  TType* Elem = nullptr;    // element of arrays, base of sets
  std::vector<TField> Fields;
  QStringList EnumNames;
  TSignature Sig;           // procedural types
  TClassDef* Cls = nullptr; // class types
  int Id = 0;
  bool Managed = false;     // lives behind a counted reference

  bool IsOrdinal() const { return Class == tcInt || Class == tcBool || Class == tcChar || Class == tcEnum; }
  bool IsNumeric() const { return Class == tcInt || Class == tcFloat; }
};

// Native routine behind a host function, method, constructor or property accessor.
using TNativeFn = std::function<void(TCallContext&)>;

struct TMethodDef {
  QString Name;
  QString Decl;
  TSignature Sig;
  TNativeFn Fn;
  bool IsConstructor = false;
  bool Protected = false;      // the host's own: a macro cannot call it (nor a subclass's version)
  uint64_t Compile = 0;        // the compile that parsed Decl into Sig (parsed on first use)
  TClassDef* Owner = nullptr;  // the class that registered it
};

struct TPropDef {
  QString Name;
  QString TypeText;      // "TZVString Integer" for an indexed property
  TType* Type = nullptr;
  TType* IndexType = nullptr;
  TNativeFn Read;
  TNativeFn Write;
  bool Default = false;
  uint64_t Compile = 0;        // the compile that resolved Type (resolved on first use)
  TClassDef* Owner = nullptr;  // the class that registered it
};

// A class the host registered. Objects are native pointers the host owns until Free.
struct TClassDef {
  QString Name;
  TClassDef* Base = nullptr;
  std::vector<std::unique_ptr<TMethodDef>> Methods;
  std::vector<std::unique_ptr<TPropDef>> Props;
  std::function<void(void*)> Destroy;  // frees the native object (Free, end of the run)
  std::function<void(void*)> OnFree;   // what Free does before Destroy (detach from an owner)
  // Classes of one non-null family share a native base layout, so a base's natives work on
  // a subclass's objects (hosts whose natives derive from one C++ base class).
  const void* LayoutFamily = nullptr;
  TType* Type = nullptr;

  bool InheritsFrom(const TClassDef* other) const {
    for (const TClassDef* c = this; c; c = c->Base)
      if (c == other) return true;
    return false;
  }
  // The class whose native object this class's objects carry: the nearest one with a
  // destructor; nullptr when none has one (TObject, TPersistent carry no native state).
  const TClassDef* LayoutOwner() const {
    const TClassDef* owner = nullptr;
    for (const TClassDef* c = this; c; c = c->Base) {
      if (!c->Destroy) continue;
      if (owner && (!owner->LayoutFamily || c->LayoutFamily != owner->LayoutFamily)) break;
      owner = c;
    }
    return owner;
  }
  TMethodDef* FindMethod(const QString& name) const;
  TPropDef* FindProp(const QString& name) const;
  TPropDef* DefaultProp() const;
};

} // namespace zvengine
