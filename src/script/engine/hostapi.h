#pragma once

#include "types.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace zvengine {

class TVM;
struct TObj;
union TValue;
struct TNative;

// What a native routine sees of its call: the arguments by index (0 is the first declared
// parameter; Self is not counted), the result and a way to raise a script exception.
class TCallContext {
public:
  TCallContext(TVM& vm, TValue* frame, const TNative& native) : FVM(vm), FFrame(frame), FNative(native) {}

  int ArgCount() const;
  int64_t Int(int i) const;
  double Float(int i) const;
  bool Bool(int i) const;
  QString Str(int i) const;
  QVariant Var(int i) const;
  // The host object passed, or nullptr for nil.
  void* Object(int i) const;
  // The class of the object passed, or nullptr for nil.
  TClassDef* ObjectClass(int i) const;
  // `array of const` and open arrays as a list of variants.
  QVariantList List(int i) const;
  // var and out parameters
  void SetInt(int i, int64_t v);
  void SetStr(int i, const QString& s);

  void* Self() const;        // the object of a method or property call
  TClassDef* SelfClass() const;

  void Return(int64_t v);
  void Return(double v);
  void Return(bool v);
  void Return(const QString& s);
  void Return(const QVariant& v);
  // Hands an object to the script. An owned one is the script's: it frees it, or the run does at
  // its end; one that is not owned stays the host's (Free does nothing to it).
  void ReturnObject(void* native, TClassDef* cls, bool owned = true);
  // Returns the object the method was called on (chaining).
  void ReturnSelf();
  // Returns an object the script already has (nil for nullptr), e.g. one a list holds.
  void ReturnExisting(TObj* object);
  // The object ReturnObject handed over, for hosts that keep it (an owner holding what it owns).
  TObj* ReturnedObject() const;

  // Calls a script routine given as a procedural value (an event handler, a compare function)
  // with these arguments; returns its result register (a managed result is the caller's to
  // release). What the routine raises and does not handle goes on as this call's exception.
  TValue CallScript(int64_t proc, const std::vector<TValue>& args);

  // Raises a script exception with the message; the macro may catch it.
  [[noreturn]] void Raise(const QString& message);

  TVM& VM() { return FVM; }
  TValue* Raw(int i) const;
  TObj* SelfObject() const;

private:
  TValue& Slot(int i) const;
  TVM& FVM;
  TValue* FFrame;
  const TNative& FNative;
};

// The vocabulary the host adds to the language: constants, types, classes, functions and
// global objects. Registrations are kept as given and declared to every compile in order, so
// declaration texts are parsed by the compiler itself and must be valid script declarations.
class THost {
public:
  THost();
  ~THost();
  THost(const THost&) = delete;
  THost& operator=(const THost&) = delete;

  void AddConstant(const QString& name, const QVariant& value);
  // A type from a type text: "(Default, StayOnTop)", "Double", "array of string" ...
  void AddType(const QString& name, const QString& typeText);
  // Declaring a class again replaces its base.
  TClassDef* AddClass(const QString& name, const QString& baseName = QStringLiteral("TObject"));
  TClassDef* Class(const QString& name) const;
  // The constructor makes the native object: it calls ReturnObject.
  void AddConstructor(TClassDef* cls, const QString& decl, TNativeFn fn);
  void AddMethod(TClassDef* cls, const QString& decl, TNativeFn fn, bool isProtected = false);
  // A member of class references (TClass values and class names): the declaration's first
  // parameter is the class reference, "function ClassParent(Cls: TClass): TClass;".
  void AddClassRefMethod(const QString& decl, TNativeFn fn);
  // typeText is the property's type, followed by the index type for an indexed property.
  void AddProperty(TClassDef* cls, const QString& name, const QString& typeText, TNativeFn read,
                   TNativeFn write, bool isDefault = false);
  // family: see TClassDef::LayoutFamily.
  void SetDestructor(TClassDef* cls, std::function<void(void*)> fn, const void* family = nullptr);
  void AddFunction(const QString& decl, TNativeFn fn);
  void AddVariable(const QString& name, const QString& className, void* object);

  struct TEntry {
    enum TKind { ekConstant, ekType, ekClass, ekFunction, ekVariable } Kind;
    QString Name;
    QString Text;
    QVariant Value;
    TClassDef* Cls = nullptr;
    void* Object = nullptr;
    std::unique_ptr<TNativeFn> Fn;
  };
  const std::vector<std::unique_ptr<TEntry>>& Entries() const { return FEntries; }
  const std::vector<std::unique_ptr<TClassDef>>& Classes() const { return FClasses; }
  const std::vector<std::unique_ptr<TMethodDef>>& ClassRefMethods() const { return FClassRefMethods; }

private:
  std::vector<std::unique_ptr<TEntry>> FEntries;
  std::vector<std::unique_ptr<TClassDef>> FClasses;
  std::vector<std::unique_ptr<TMethodDef>> FClassRefMethods;
};

// The built-in routines and standard classes every compile sees.
void RegisterBuiltins(THost& host);
void RegisterStdClasses(THost& host);

} // namespace zvengine
