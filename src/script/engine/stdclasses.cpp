// The standard classes every script sees: TObject, TPersistent, TStrings/TStringList, TBits and
// the streams. Native objects belong to their script object and die with Free (or at the end of
// the run).
#include "stdclasses_p.h"

#include "program.h"
#include "value.h"
#include "vm.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace zvengine {

// Memory streams measure their byte array and file streams ask the file, so every caller sees one
// size rule whichever backing the stream has.
qint64 StreamSize(TStreamObj& s) { return s.File ? s.File->size() : qint64(s.Data.size()); }

QByteArray StreamRead(TStreamObj& s, qint64 n) {
  // Clamps the count to what lies between Pos and the end: with size 10 and Pos 8, a request for 5
  // reads 2. A negative count, or a Pos past the end (Seek and Position allow that), reads
  // nothing.
  n = std::max<qint64>(0, std::min(n, StreamSize(s) - s.Pos));
  QByteArray out;
  if (s.File) {
    // Pos is the stream's own position, so the file is moved to it before every access rather than
    // relying on where the last operation left it.
    s.File->seek(s.Pos);
    out = s.File->read(n);
  } else {
    out = s.Data.mid(s.Pos, n);
  }
  // Advances by what was actually returned, which can be less than n if the file read comes up
  // short.
  s.Pos += out.size();
  return out;
}

qint64 StreamWrite(TStreamObj& s, const QByteArray& b) {
  if (s.File) {
    s.File->seek(s.Pos);
    qint64 n = s.File->write(b);
    // QFile::write returns -1 on failure; Pos only moves by a non-negative count, but the raw
    // result still goes back to the caller.
    s.Pos += std::max<qint64>(n, 0);
    return n;
  }
  // Memory streams never grow past KMaxFileBytes; a write that would cross the limit writes
  // nothing and reports 0.
  if (s.Pos + b.size() > KMaxFileBytes) return 0;
  // A write at or past the end grows the array to cover Pos + length, so writing after a Seek
  // beyond the end extends the stream.
  if (s.Pos + b.size() > s.Data.size()) s.Data.resize(s.Pos + b.size());
  std::copy(b.begin(), b.end(), s.Data.begin() + s.Pos);
  s.Pos += b.size();
  return qint64(b.size());
}

// Whole file beside the target, renamed over it. Unbuffered: QSaveFile::commit ignores a failing
// flush of buffered data, so a short write (size limit, full disk) must show up in write().
bool SaveWhole(const QString& fileName, const QByteArray& bytes, QString& error) {
  QSaveFile f(fileName);
  // Short-circuits in order: open, write every byte, commit. The target is only replaced when
  // commit succeeds.
  if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && f.write(bytes) == bytes.size() && f.commit())
    return true;
  // The error text is taken before cancelWriting, which discards the temporary file.
  error = f.errorString();
  f.cancelWriting();
  return false;
}

namespace {

using C = TCallContext;

struct TBitsObj {
  // Grows on demand: the Bits setter extends it, while reads past the end just answer False.
  std::vector<bool> Bits;
};

void RegisterBits(THost& host) {
  TClassDef* bits = host.AddClass(QStringLiteral("TBits"), QStringLiteral("TObject"));
  // The native object is a plain TBitsObj, so the destructor only deletes it.
  host.SetDestructor(bits, [](void* p) { delete static_cast<TBitsObj*>(p); });
  host.AddConstructor(bits, QStringLiteral("constructor Create;"), [bits](C& c) { c.ReturnObject(new TBitsObj, bits); });
  auto self = [](C& c) -> TBitsObj& { return *static_cast<TBitsObj*>(c.Self()); };
  host.AddMethod(bits, QStringLiteral("function OpenBit: Integer;"), [self](C& c) {
    TBitsObj& b = self(c);
    // Index of the first clear bit, or the current size when every bit is set: [1,1,1] gives 3 and
    // an empty set gives 0.
    auto it = std::find(b.Bits.begin(), b.Bits.end(), false);
    c.Return(int64_t(it - b.Bits.begin()));
  });
  host.AddProperty(bits, QStringLiteral("Size"), QStringLiteral("Integer"),
                   [self](C& c) { c.Return(int64_t(self(c).Bits.size())); },
                   [self](C& c) {
                     int64_t n = c.Int(0);
                     // Shrinking drops the high bits and growing adds cleared ones.
                     if (n < 0 || n > KMaxArrayLength) c.Raise(QStringLiteral("Bits index out of range"));
                     self(c).Bits.resize(size_t(n));
                   });
  host.AddProperty(bits, QStringLiteral("Bits"), QStringLiteral("Boolean Integer"),
                   [self](C& c) {
                     TBitsObj& b = self(c);
                     int64_t i = c.Int(0);
                     // Only a negative index raises; an index past the end reads as False without
                     // growing the set.
                     if (i < 0) c.Raise(QStringLiteral("Bits index out of range"));
                     c.Return(size_t(i) < b.Bits.size() && b.Bits[size_t(i)]);
                   },
                   [self](C& c) {
                     TBitsObj& b = self(c);
                     int64_t i = c.Int(0);
                     // Argument 0 is the index and argument 1 the value. Setting Bits[7] on a
                     // 3-bit set resizes it to 8, leaving bits 3 to 6 False.
                     if (i < 0 || i >= KMaxArrayLength) c.Raise(QStringLiteral("Bits index out of range"));
                     if (size_t(i) >= b.Bits.size()) b.Bits.resize(size_t(i) + 1);
                     b.Bits[size_t(i)] = c.Bool(1);
                   },
                   true);
}

// Mode values follow the usual Delphi layout. The TFileStream constructor only looks at the
// fmCreate bits and the low two bits, so the fmShare flags are accepted but change nothing.
void RegisterStreams(THost& host) {
  host.AddConstant(QStringLiteral("soFromBeginning"), 0);
  host.AddConstant(QStringLiteral("soFromCurrent"), 1);
  host.AddConstant(QStringLiteral("soFromEnd"), 2);
  host.AddConstant(QStringLiteral("fmCreate"), 0xFF00);
  host.AddConstant(QStringLiteral("fmOpenRead"), 0);
  host.AddConstant(QStringLiteral("fmOpenWrite"), 1);
  host.AddConstant(QStringLiteral("fmOpenReadWrite"), 2);
  host.AddConstant(QStringLiteral("fmShareCompat"), 0);
  host.AddConstant(QStringLiteral("fmShareExclusive"), 0x10);
  host.AddConstant(QStringLiteral("fmShareDenyWrite"), 0x20);
  host.AddConstant(QStringLiteral("fmShareDenyRead"), 0x30);
  host.AddConstant(QStringLiteral("fmShareDenyNone"), 0x40);
  TClassDef* stream = host.AddClass(QStringLiteral("TStream"), QStringLiteral("TObject"));
  TClassDef* mem = host.AddClass(QStringLiteral("TMemoryStream"), QStringLiteral("TStream"));
  TClassDef* str = host.AddClass(QStringLiteral("TStringStream"), QStringLiteral("TStream"));
  TClassDef* file = host.AddClass(QStringLiteral("TFileStream"), QStringLiteral("TStream"));
  // All three stream kinds create a TStreamObj, which is the type this destructor deletes.
  host.SetDestructor(stream, [](void* p) { delete static_cast<TStreamObj*>(p); });
  auto self = [](C& c) -> TStreamObj& { return *static_cast<TStreamObj*>(c.Self()); };
  host.AddConstructor(mem, QStringLiteral("constructor Create;"), [mem](C& c) { c.ReturnObject(new TStreamObj, mem); });
  host.AddConstructor(str, QStringLiteral("constructor Create(AString: string);"), [str](C& c) {
    auto* s = new TStreamObj;
    // A string stream holds the UTF-8 bytes of its string, so Size counts bytes, not characters.
    s->Data = c.Str(0).toUtf8();
    c.ReturnObject(s, str);
  });
  host.AddConstructor(file, QStringLiteral("constructor Create(FileName: string; Mode: Word);"), [file](C& c) {
    auto* s = new TStreamObj;
    s->File = new QFile(c.Str(0));
    int64_t mode = c.Int(1);
    // fmCreate opens read/write and truncates. Otherwise the low two bits choose: 0 read-only, 1
    // write-only, 2 or 3 read/write. For example, fmOpenWrite or fmShareDenyWrite (0x21) gives
    // write-only.
    QIODevice::OpenMode m = (mode & 0xFF00) == 0xFF00 ? QIODevice::ReadWrite | QIODevice::Truncate
                          : (mode & 3) == 0 ? QIODevice::ReadOnly : (mode & 3) == 1 ? QIODevice::WriteOnly : QIODevice::ReadWrite;
    if (!s->File->open(m)) {
      // The message is read before the stream object is deleted.
      QString why = s->File->errorString();
      delete s;
      c.Raise(QStringLiteral("Cannot open file \"%1\". %2").arg(c.Str(0), why));
    }
    c.ReturnObject(s, file);
  });
  // Local copies of the free functions so that each method lambda can capture them by value.
  auto size = StreamSize;
  auto read = StreamRead;
  auto write = StreamWrite;
  // Buffers are strings whose characters carry one byte each.
  host.AddMethod(stream, QStringLiteral("function Read(var Buffer: string; Count: Longint): Longint;"), [self, read](C& c) {
    // A Count above the limit raises, while a negative Count reads nothing. The result may be
    // smaller than Count near the end of the stream.
    if (c.Int(1) > KMaxFileBytes) c.Raise(QStringLiteral("Stream read error"));
    QByteArray b = read(self(c), c.Int(1));
    c.SetStr(0, QString::fromLatin1(b));
    c.Return(int64_t(b.size()));
  });
  host.AddMethod(stream, QStringLiteral("function Write(Buffer: string; Count: Longint): Longint;"), [self, write](C& c) {
    // Writes at most Count bytes of the Latin-1 form of the buffer; a buffer shorter than Count
    // writes only what it has. A negative Count writes nothing.
    QByteArray b = c.Str(0).toLatin1().left(int(std::max<int64_t>(0, c.Int(1))));
    c.Return(int64_t(write(self(c), b)));
  });
  // the Buffer forms read or write all Count bytes or raise
  host.AddMethod(stream, QStringLiteral("procedure ReadBuffer(var Buffer: string; Count: Longint);"), [self, read](C& c) {
    // Negative counts raise here, unlike Read.
    if (c.Int(1) < 0 || c.Int(1) > KMaxFileBytes) c.Raise(QStringLiteral("Stream read error"));
    QByteArray b = read(self(c), c.Int(1));
    // Pos has already moved past the bytes that were read when this raises, so a failed ReadBuffer
    // still consumes the rest of the stream.
    if (b.size() != c.Int(1)) c.Raise(QStringLiteral("Stream read error"));
    c.SetStr(0, QString::fromLatin1(b));
  });
  host.AddMethod(stream, QStringLiteral("procedure WriteBuffer(Buffer: string; Count: Longint);"), [self, write](C& c) {
    QByteArray b = c.Str(0).toLatin1().left(int(std::clamp<int64_t>(c.Int(1), 0, KMaxFileBytes)));
    // The length check runs first, so a buffer shorter than Count raises before anything is
    // written: Count 5 with "abc" writes nothing. A negative Count also fails this check.
    if (b.size() != c.Int(1) || write(self(c), b) != b.size()) c.Raise(QStringLiteral("Stream write error"));
  });
  host.AddMethod(stream, QStringLiteral("function ReadString(Count: Longint): string;"), [self, read](C& c) {
    // Reads Count bytes and decodes them as UTF-8, so the resulting string can have fewer
    // characters than Count.
    c.Return(QString::fromUtf8(read(self(c), std::min<int64_t>(c.Int(0), KMaxFileBytes))));
  });
  // Writes the UTF-8 bytes. A short write is neither reported nor raised.
  host.AddMethod(stream, QStringLiteral("procedure WriteString(S: string);"), [self, write](C& c) { write(self(c), c.Str(0).toUtf8()); });
  host.AddMethod(stream, QStringLiteral("function Seek(Offset: Int64; Origin: Word): Int64;"), [self, size](C& c) {
    TStreamObj& s = self(c);
    int64_t origin = c.Int(1);
    // Origin 0 counts from the start and 1 from Pos; any other value counts from the end.
    qint64 base = origin == 0 ? 0 : origin == 1 ? s.Pos : size(s);
    // Negative targets stop at 0, while targets past the end are kept. With size 100 and Pos 40,
    // Seek(-50, 1) gives 0, and Seek(20, 2) gives 120.
    s.Pos = std::clamp<qint64>(base + c.Int(0), 0, std::max<qint64>(size(s), base + c.Int(0) < 0 ? 0 : base + c.Int(0)));
    if (s.Pos > KMaxFileBytes) s.Pos = KMaxFileBytes;
    c.Return(int64_t(s.Pos));
  });
  host.AddMethod(stream, QStringLiteral("function CopyFrom(Source: TStream; Count: Int64): Int64;"), [self, read, write, size](C& c) {
    // The parameter is typed TStream, so the native object is taken to be a TStreamObj.
    auto* src = static_cast<TStreamObj*>(c.Object(0));
    if (!src) c.Raise(QStringLiteral("Source stream is nil"));
    int64_t n = c.Int(1);
    // A Count of 0 copies the whole source from its beginning, and rewinds the source to do so. A
    // negative Count copies nothing.
    if (n == 0) {
      src->Pos = 0;
      n = size(*src);
    }
    // Returns the count written, which is the byte count read from the source unless the
    // destination write falls short or fails.
    c.Return(int64_t(write(self(c), read(*src, n))));
  });
  host.AddProperty(stream, QStringLiteral("Position"), QStringLiteral("Int64"),
                   [self](C& c) { c.Return(int64_t(self(c).Pos)); },
                   [self](C& c) { self(c).Pos = std::clamp<int64_t>(c.Int(0), 0, KMaxFileBytes); });
  host.AddProperty(stream, QStringLiteral("Size"), QStringLiteral("Int64"),
                   [self, size](C& c) { c.Return(int64_t(size(self(c)))); },
                   [self](C& c) {
                     TStreamObj& s = self(c);
                     // Out-of-range sizes are clamped here, whereas TMemoryStream.SetSize raises
                     // for them.
                     int64_t n = std::clamp<int64_t>(c.Int(0), 0, KMaxFileBytes);
                     if (s.File) s.File->resize(n);
                     else s.Data.resize(n);
                     // Pos is pulled back when the stream shrinks below it.
                     s.Pos = std::min<qint64>(s.Pos, n);
                   });
  host.AddMethod(mem, QStringLiteral("procedure SaveToFile(FileName: string);"), [self](C& c) {
    QString error;
    // Saves the entire buffer whatever Pos is, through the write-beside-and-rename path of
    // SaveWhole.
    if (!SaveWhole(c.Str(0), self(c).Data, error))
      c.Raise(QStringLiteral("Cannot create file \"%1\". %2").arg(c.Str(0), error));
  });
  host.AddMethod(mem, QStringLiteral("procedure LoadFromFile(FileName: string);"), [self](C& c) {
    QFile f(c.Str(0));
    // Raises for files over the limit before reading, so the stream keeps its old contents when
    // the load fails.
    if (!f.open(QIODevice::ReadOnly) || f.size() > KMaxFileBytes) c.Raise(QStringLiteral("Cannot open file \"%1\"").arg(c.Str(0)));
    self(c).Data = f.readAll();
    self(c).Pos = 0;
  });
  host.AddMethod(mem, QStringLiteral("procedure SetSize(NewSize: Int64);"), [self](C& c) {
    TStreamObj& s = self(c);
    int64_t n = c.Int(0);
    // Raises rather than clamping, unlike the Size property.
    if (n < 0 || n > KMaxFileBytes) c.Raise(QStringLiteral("Out of memory while expanding memory stream"));
    s.Data.resize(n);
    s.Pos = std::min<qint64>(s.Pos, n);
  });
  host.AddMethod(mem, QStringLiteral("procedure Clear;"), [self](C& c) {
    self(c).Data.clear();
    self(c).Pos = 0;
  });
  host.AddProperty(str, QStringLiteral("DataString"), QStringLiteral("string"),
                   [self](C& c) { c.Return(QString::fromUtf8(self(c).Data)); },
                   [self](C& c) {
                     // Replacing the text rewinds the stream, so the next read starts at the new
                     // data.
                     self(c).Data = c.Str(0).toUtf8();
                     self(c).Pos = 0;
                   });
}

// Components and collection items may be reached through several script objects and through
// their owner, so the natives are shared: each script object holds a shared_ptr box, and an
// object freed through one path is only marked dead for the others.
struct TComponentObj {
  // A weak link, so an owner and its children form no ownership cycle. Owned holds the strong
  // references.
  std::weak_ptr<TComponentObj> Owner;
  std::vector<std::shared_ptr<TComponentObj>> Owned;
  QString Name;
  int64_t Tag = 0;
  // Components and FindComponent hand children back under this class, so a subclass created with
  // an owner comes back as that subclass.
  TClassDef* Cls = nullptr;  // what it was made as, for the objects its owner hands out
  bool Dead = false;
  void Kill() {
    // Marks the whole subtree dead and drops the children. Script objects still holding them keep
    // the memory alive but raise on any further use.
    Dead = true;
    for (auto& o : Owned) o->Kill();
    Owned.clear();
  }
};
using TComponentBox = std::shared_ptr<TComponentObj>;

struct TItemObj;
struct TCollectionObj {
  std::vector<std::shared_ptr<TItemObj>> Items;
  // Increases with every added item and is never reused, so IDs stay unique after deletes.
  int NextId = 0;
  bool Dead = false;
};
struct TItemObj {
  // Reset whenever the item leaves its collection, which makes its Index -1 and its Collection
  // nil.
  std::weak_ptr<TCollectionObj> Collection;
  int Id = 0;
  QString DisplayName;
};
using TCollectionBox = std::shared_ptr<TCollectionObj>;
using TItemBox = std::shared_ptr<TItemObj>;

TComponentObj& Component(C& c) {
  // Self holds a shared_ptr box, not the component itself. Every TComponent member goes through
  // here, so use after an owner's Free raises.
  TComponentObj& o = **static_cast<TComponentBox*>(c.Self());
  if (o.Dead) c.Raise(QStringLiteral("component was freed with its owner"));
  return o;
}

TCollectionObj& Collection(C& c) {
  TCollectionObj& o = **static_cast<TCollectionBox*>(c.Self());
  if (o.Dead) c.Raise(QStringLiteral("collection was freed"));
  return o;
}

// Finds the item by identity; -1 when it is not in the collection.
int ItemIndex(const TCollectionObj& col, const TItemObj* item) {
  for (size_t i = 0; i < col.Items.size(); ++i)
    if (col.Items[i].get() == item) return int(i);
  return -1;
}

// Same as ItemIndex, for a component among its owner's children.
int OwnedIndex(const TComponentObj& owner, const TComponentObj* o) {
  for (size_t i = 0; i < owner.Owned.size(); ++i)
    if (owner.Owned[i].get() == o) return int(i);
  return -1;
}

void Detach(const TComponentBox& box) {
  if (auto owner = box->Owner.lock()) {
    auto& v = owner->Owned;
    // The box compares by the shared pointer, which also matches any other box holding the same
    // component.
    v.erase(std::remove(v.begin(), v.end(), box), v.end());
  }
  // Clearing Owner also covers the case where the owner itself is already gone.
  box->Owner.reset();
}

void RegisterComponents(THost& host) {
  TClassDef* comp = host.AddClass(QStringLiteral("TComponent"), QStringLiteral("TPersistent"));
  // Deleting the box drops only this script object's reference; other boxes and the owner may
  // still hold the component.
  host.SetDestructor(comp, [](void* p) { delete static_cast<TComponentBox*>(p); });
  // FreeObject runs this before the destructor: the component leaves its owner and its subtree is
  // marked dead, so any other reference to a child raises from then on.
  comp->OnFree = [](void* p) {
    TComponentBox& box = *static_cast<TComponentBox*>(p);
    Detach(box);
    box->Kill();
  };
  host.AddConstructor(comp, QStringLiteral("constructor Create(AOwner: TComponent);"), [comp](C& c) {
    auto box = std::make_shared<TComponentObj>();
    // SelfClass is set when a script subclass is being constructed, so the recorded class is the
    // real one.
    box->Cls = c.SelfClass() ? c.SelfClass() : comp;
    if (void* owner = c.Object(0)) {
      TComponentBox& o = *static_cast<TComponentBox*>(owner);
      // Attaching to a dead owner would put the child in a tree that no longer exists, so it
      // raises instead.
      if (o->Dead) c.Raise(QStringLiteral("owner was freed"));
      box->Owner = o;
      o->Owned.push_back(box);
    }
    c.ReturnObject(new TComponentBox(box), c.SelfClass() ? c.SelfClass() : comp);
  });
  host.AddProperty(comp, QStringLiteral("Name"), QStringLiteral("string"),
                   [](C& c) { c.Return(Component(c).Name); }, [](C& c) { Component(c).Name = c.Str(0); });
  host.AddProperty(comp, QStringLiteral("Owner"), QStringLiteral("TComponent"), [comp](C& c) {
    auto owner = Component(c).Owner.lock();
    // Returns a fresh box sharing the owner; nil when the owner was freed or is dead.
    c.ReturnObject(owner && !owner->Dead ? new TComponentBox(owner) : nullptr, comp);
  }, nullptr);
  host.AddProperty(comp, QStringLiteral("ComponentCount"), QStringLiteral("Integer"),
                   [](C& c) { c.Return(int64_t(Component(c).Owned.size())); }, nullptr);
  host.AddProperty(comp, QStringLiteral("Components"), QStringLiteral("TComponent Integer"), [](C& c) {
    TComponentObj& o = Component(c);
    int64_t i = c.Int(0);
    if (i < 0 || i >= int64_t(o.Owned.size())) c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
    // Each read makes a new script object sharing the child, typed with the class the child was
    // created as.
    c.ReturnObject(new TComponentBox(o.Owned[size_t(i)]), o.Owned[size_t(i)]->Cls);
  }, nullptr);
  host.AddMethod(comp, QStringLiteral("function GetNamePath: string;"), [](C& c) { c.Return(Component(c).Name); });
  host.AddProperty(comp, QStringLiteral("Tag"), QStringLiteral("Integer"),
                   [](C& c) { c.Return(Component(c).Tag); }, [](C& c) { Component(c).Tag = c.Int(0); });
  host.AddProperty(comp, QStringLiteral("ComponentIndex"), QStringLiteral("Integer"),
                   [](C& c) {
                     TComponentObj& o = Component(c);
                     auto owner = o.Owner.lock();
                     c.Return(int64_t(owner ? OwnedIndex(*owner, &o) : -1));
                   },
                   [](C& c) {
                     TComponentObj& o = Component(c);
                     auto owner = o.Owner.lock();
                     // A component without an owner has no index to move, so the assignment is
                     // ignored.
                     if (!owner) return;
                     auto& v = owner->Owned;
                     int from = OwnedIndex(*owner, &o);
                     // The target is clamped to the owner's range: with four children, moving the
                     // first to 10 places it last. After the erase, this index is still at most
                     // the shortened size, so the insert is valid.
                     int64_t to = std::clamp<int64_t>(c.Int(0), 0, int64_t(v.size()) - 1);
                     auto keep = v[size_t(from)];
                     v.erase(v.begin() + from);
                     v.insert(v.begin() + to, keep);
                   });
  // names compare case-insensitively; an empty name finds nothing
  host.AddMethod(comp, QStringLiteral("function FindComponent(AName: string): TComponent;"), [comp](C& c) {
    QString name = c.Str(0);
    if (!name.isEmpty())
      for (auto& o : Component(c).Owned)
        if (o->Name.compare(name, Qt::CaseInsensitive) == 0) return c.ReturnObject(new TComponentBox(o), o->Cls);
    c.ReturnObject(nullptr, comp);
  });
  host.AddMethod(comp, QStringLiteral("procedure DestroyComponents;"), [](C& c) {
    std::vector<std::shared_ptr<TComponentObj>> owned;
    // Owned is emptied before the children die, so the owner is already childless while Kill runs
    // on each of them.
    owned.swap(Component(c).Owned);
    for (auto& o : owned) o->Kill();
  });
  host.AddMethod(comp, QStringLiteral("procedure InsertComponent(AComponent: TComponent);"), [](C& c) {
    auto* box = static_cast<TComponentBox*>(c.Object(0));
    if (!box || (*box)->Dead) c.Raise(QStringLiteral("InsertComponent: the component is nil"));
    // Copied as a shared_ptr because it becomes the inserted component's Owner.
    TComponentBox self = *static_cast<TComponentBox*>(c.Self());
    // Called only so that a dead Self raises.
    Component(c);
    // Walks from Self up the owner chain; inserting Self or any of its ancestors would make a
    // loop.
    for (auto k = self; k; k = k->Owner.lock())
      if (k == *box) c.Raise(QStringLiteral("A component cannot own itself or its owner"));
    // Leaves any previous owner first, so a component is never in two Owned lists.
    Detach(*box);
    (*box)->Owner = self;
    self->Owned.push_back(*box);
  });
  host.AddMethod(comp, QStringLiteral("procedure RemoveComponent(AComponent: TComponent);"), [](C& c) {
    auto* box = static_cast<TComponentBox*>(c.Object(0));
    // Only a child of this component is detached. A nil argument or someone else's child is
    // ignored silently, and the detached component lives on through its script references.
    if (box && (*box)->Owner.lock().get() == &Component(c)) Detach(*box);
  });
}

void RegisterCollections(THost& host) {
  TClassDef* item = host.AddClass(QStringLiteral("TCollectionItem"), QStringLiteral("TPersistent"));
  TClassDef* col = host.AddClass(QStringLiteral("TCollection"), QStringLiteral("TPersistent"));
  TClassDef* owned = host.AddClass(QStringLiteral("TOwnedCollection"), QStringLiteral("TCollection"));
  host.SetDestructor(item, [](void* p) { delete static_cast<TItemBox*>(p); });
  // A freed item leaves its collection at once, so Count and the other indexes close up.
  item->OnFree = [](void* p) {
    TItemBox& box = *static_cast<TItemBox*>(p);
    if (auto c = box->Collection.lock()) {
      int i = ItemIndex(*c, box.get());
      if (i >= 0) c->Items.erase(c->Items.begin() + i);
    }
    box->Collection.reset();
  };
  host.SetDestructor(col, [](void* p) { delete static_cast<TCollectionBox*>(p); });
  col->OnFree = [](void* p) {
    TCollectionBox& box = *static_cast<TCollectionBox*>(p);
    // Items outlive their collection through script references; they are orphaned, and the
    // collection is marked dead so later calls on it raise.
    for (auto& it : box->Items) it->Collection.reset();
    box->Items.clear();
    box->Dead = true;
  };
  host.AddConstructor(col, QStringLiteral("constructor Create;"), [col](C& c) {
    c.ReturnObject(new TCollectionBox(std::make_shared<TCollectionObj>()), col);
  });
  // AOwner is accepted but not kept.
  host.AddConstructor(owned, QStringLiteral("constructor Create(AOwner: TPersistent);"), [owned](C& c) {
    c.ReturnObject(new TCollectionBox(std::make_shared<TCollectionObj>()), owned);
  });
  auto addAt = [item](C& c, int64_t at) {
    TCollectionObj& o = Collection(c);
    // Index may equal Count, which appends.
    if (at < 0 || at > int64_t(o.Items.size())) c.Raise(QStringLiteral("List index out of bounds (%1)").arg(at));
    auto it = std::make_shared<TItemObj>();
    it->Collection = *static_cast<TCollectionBox*>(c.Self());
    it->Id = o.NextId++;
    o.Items.insert(o.Items.begin() + at, it);
    // Always typed TCollectionItem, whatever the collection's class.
    c.ReturnObject(new TItemBox(it), item);
  };
  host.AddMethod(col, QStringLiteral("function Add: TCollectionItem;"), [addAt](C& c) { addAt(c, int64_t(Collection(c).Items.size())); });
  host.AddMethod(col, QStringLiteral("function Insert(Index: Integer): TCollectionItem;"), [addAt](C& c) { addAt(c, c.Int(0)); });
  host.AddMethod(col, QStringLiteral("procedure Clear;"), [](C& c) {
    // Items are orphaned rather than destroyed; script objects that hold them stay usable, with
    // Collection nil.
    for (auto& entry : Collection(c).Items) entry->Collection.reset();
    Collection(c).Items.clear();
  });
  host.AddMethod(col, QStringLiteral("procedure Delete(Index: Integer);"), [](C& c) {
    TCollectionObj& o = Collection(c);
    int64_t i = c.Int(0);
    if (i < 0 || i >= int64_t(o.Items.size())) c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
    // The removed item keeps living through any script reference, but reports Index -1 from then
    // on.
    o.Items[size_t(i)]->Collection.reset();
    o.Items.erase(o.Items.begin() + i);
  });
  host.AddMethod(col, QStringLiteral("function FindItemID(ID: Integer): TCollectionItem;"), [item](C& c) {
    for (auto& it : Collection(c).Items)
      if (it->Id == c.Int(0)) return c.ReturnObject(new TItemBox(it), item);
    c.ReturnObject(nullptr, item);
  });
  // nothing here repaints, so updates need no batching
  host.AddMethod(col, QStringLiteral("procedure BeginUpdate;"), [](C& c) { Collection(c); });
  // Like BeginUpdate, it does nothing except raise on a freed collection.
  host.AddMethod(col, QStringLiteral("procedure EndUpdate;"), [](C& c) { Collection(c); });
  host.AddProperty(col, QStringLiteral("Count"), QStringLiteral("Integer"),
                   [](C& c) { c.Return(int64_t(Collection(c).Items.size())); }, nullptr);
  host.AddProperty(col, QStringLiteral("Items"), QStringLiteral("TCollectionItem Integer"), [item](C& c) {
    TCollectionObj& o = Collection(c);
    int64_t i = c.Int(0);
    if (i < 0 || i >= int64_t(o.Items.size())) c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
    c.ReturnObject(new TItemBox(o.Items[size_t(i)]), item);
  }, nullptr, true);
  auto box = [](C& c) -> TItemObj& { return **static_cast<TItemBox*>(c.Self()); };
  host.AddProperty(item, QStringLiteral("DisplayName"), QStringLiteral("string"),
                   [box](C& c) { c.Return(box(c).DisplayName.isEmpty() ? c.SelfClass()->Name : box(c).DisplayName); },
                   [box](C& c) { box(c).DisplayName = c.Str(0); });
  host.AddProperty(item, QStringLiteral("ID"), QStringLiteral("Integer"), [box](C& c) { c.Return(int64_t(box(c).Id)); }, nullptr);
  host.AddProperty(item, QStringLiteral("Index"), QStringLiteral("Integer"),
                   [box](C& c) {
                     auto owner = box(c).Collection.lock();
                     c.Return(int64_t(owner ? ItemIndex(*owner, &box(c)) : -1));
                   },
                   [box](C& c) {
                     auto owner = box(c).Collection.lock();
                     // An orphaned item has no place to move to, so the assignment is ignored.
                     if (!owner) return;
                     int from = ItemIndex(*owner, &box(c));
                     // Clamped like ComponentIndex: with 3 items, Index := -5 moves the item to
                     // the front.
                     int64_t to = std::clamp<int64_t>(c.Int(0), 0, int64_t(owner->Items.size()) - 1);
                     auto keep = owner->Items[size_t(from)];
                     owner->Items.erase(owner->Items.begin() + from);
                     owner->Items.insert(owner->Items.begin() + to, keep);
                   });
  host.AddProperty(item, QStringLiteral("Collection"), QStringLiteral("TCollection"), [col, box](C& c) {
    auto owner = box(c).Collection.lock();
    c.ReturnObject(owner ? new TCollectionBox(owner) : nullptr, col);
  }, nullptr);
}

// TPersistent.Assign, virtual as in Delphi: the most derived Assign of the target's class runs;
// the standard lists and collections copy their own kind; anything else asks the source's
// AssignTo, whose default raises "Cannot assign a X to a Y". Hosts override either by
// registering "procedure Assign(Source: TPersistent);" or "procedure AssignTo(Dest: TPersistent);"
// on their class.
class TAssign {
public:
  // The classes are looked up once here, so TStrings, TCollection and TCollectionItem must already
  // be registered when RegisterAssign runs.
  explicit TAssign(THost& host)
      : FPersistent(host.Class(QStringLiteral("TPersistent"))), FStrings(host.Class(QStringLiteral("TStrings"))),
        FCollection(host.Class(QStringLiteral("TCollection"))), FItem(host.Class(QStringLiteral("TCollectionItem"))) {}

  void Assign(C& c, THostObj* dest, THostObj* src) const {
    // A host Assign on the target's class chain takes precedence over everything, including the
    // freed-source check.
    if (const TMethodDef* m = Override(dest->Cls, QStringLiteral("Assign"))) return Call(c, *m, dest, src);
    if (src && src->Freed) c.Raise(QStringLiteral("Cannot assign a freed %1").arg(src->Cls->Name));
    // Both sides must carry the string-list native, and the source's class must really descend
    // from TStrings.
    if (src && dest->Layout == FStrings && src->Layout == FStrings && src->Cls->InheritsFrom(FStrings)) {
      static_cast<TStringListObj*>(dest->Native)->CopyFrom(*static_cast<const TStringListObj*>(src->Native));
      return;
    }
    if (src && dest->Layout == FCollection && src->Layout == FCollection) return AssignCollection(c, dest, src);
    // A nil source also ends here, and with no AssignTo to try it raises "Cannot assign a nil to a
    // …".
    AssignTo(c, src, dest);
  }

private:
  void AssignTo(C& c, THostObj* src, THostObj* dest) const {
    if (src)
      if (const TMethodDef* m = Override(src->Cls, QStringLiteral("AssignTo"))) return Call(c, *m, src, dest);
    CannotAssign(c, src, dest);
  }

public:
  static void CannotAssign(C& c, const THostObj* src, const THostObj* dest) {
    c.Raise(QStringLiteral("Cannot assign a %1 to a %2").arg(src ? src->Cls->Name : QStringLiteral("nil"), dest ? dest->Cls->Name : QStringLiteral("nil")));
  }

private:

  // The host's own version of a method on the way from cls up to TPersistent.
  const TMethodDef* Override(const TClassDef* cls, const QString& name) const {
    // The walk stops before TPersistent, so the generic Assign registered there is never found
    // again, which would otherwise recurse without end.
    for (const TClassDef* k = cls; k && k != FPersistent; k = k->Base)
      if (const TMethodDef* m = k->FindMethod(name)) return m;
    return nullptr;
  }

  // Runs a host method with one object argument as the VM's call would.
  static void Call(C& c, const TMethodDef& m, THostObj* self, THostObj* arg) {
    const TSignature& sig = m.Sig;
    // The frame built below has room for exactly one object argument, so any other signature is
    // refused.
    if (sig.Params.size() != 1 || sig.Params[0].ByRef() || !sig.Params[0].Type || sig.Params[0].Type->Class != tcClass)
      c.Raise(QStringLiteral("'%1' of %2 must take one object").arg(m.Name, m.Owner->Name));
    const TClassDef* layout = m.Owner->LayoutOwner();
    // A method written for a particular native layout would misread Self's native object if the
    // layouts differ.
    if (layout && self->Layout != layout)
      c.Raise(QStringLiteral("'%1' of %2 is not implemented for %3").arg(m.Name, m.Owner->Name, self->Cls->Name));
    TNative n;
    n.Name = m.Name;
    n.Fn = &m.Fn;
    n.Sig = &sig;
    n.Cls = m.Owner;
    n.IsMethod = true;
    // Laid out like a routine's registers: slot 0 is Result, slot 1 is Self and slot 2 the single
    // argument.
    TValue frame[3];
    frame[0].I = 0;
    frame[1].O = self;
    frame[2].O = arg;
    TCallContext ctx(c.VM(), frame, n);
    m.Fn(ctx);
    // No caller reads the result, so a managed one is released here.
    if (sig.Result && sig.Result->Managed) Release(frame[0].O);
  }

  // Each item is a new one assigned from its source item; the target changes only when all
  // of them could be assigned.
  void AssignCollection(C& c, THostObj* dest, THostObj* src) const {
    TCollectionObj& to = **static_cast<TCollectionBox*>(dest->Native);
    const TCollectionObj& from = **static_cast<TCollectionBox*>(src->Native);
    if (to.Dead || from.Dead) c.Raise(QStringLiteral("collection was freed"));
    THeap& heap = c.VM().Heap();
    std::vector<std::shared_ptr<TItemObj>> items;
    // New IDs continue from the target's counter: with NextId 5 and three source items, the copies
    // get 5, 6 and 7, and NextId becomes 8.
    int nextId = to.NextId;
    for (const auto& source : from.Items) {
      auto item = std::make_shared<TItemObj>();
      item->Collection = *static_cast<TCollectionBox*>(dest->Native);
      item->Id = nextId++;
      // Both items are wrapped as temporary TCollectionItem objects so that the ordinary Assign
      // path can copy them. Only an Assign or AssignTo registered on TCollectionItem itself is
      // found for these; without one, a non-empty source raises.
      THostObj* a = heap.NewHostObj(FItem, new TItemBox(item));
      THostObj* b = heap.NewHostObj(FItem, new TItemBox(source));
      struct TDrop {
        THostObj* A;
        THostObj* B;
        // Releases both wrappers on every exit path, including a raise from Assign.
        ~TDrop() {
          Release(A);
          Release(B);
        }
      } drop{a, b};
      Assign(c, a, b);
      items.push_back(item);
    }
    // Reached only once every copy has succeeded, so a failure leaves the target's items
    // untouched. The old items are orphaned, not destroyed.
    for (auto& old : to.Items) old->Collection.reset();
    to.Items = std::move(items);
    to.NextId = nextId;
  }

  TClassDef* FPersistent;
  TClassDef* FStrings;
  TClassDef* FCollection;
  TClassDef* FItem;
};

void RegisterAssign(THost& host) {
  // Held by shared_ptr so every copy of the lambda uses the same instance.
  auto assign = std::make_shared<TAssign>(host);
  host.AddMethod(host.Class(QStringLiteral("TPersistent")), QStringLiteral("procedure Assign(Source: TPersistent);"),
                 [assign](C& c) { assign->Assign(c, static_cast<THostObj*>(c.SelfObject()), static_cast<THostObj*>(c.Raw(0)->O)); });
  // protected: Assign asks it of the source; a macro cannot call it
  host.AddMethod(host.Class(QStringLiteral("TPersistent")), QStringLiteral("procedure AssignTo(Dest: TPersistent);"),
                 [](C& c) { TAssign::CannotAssign(c, static_cast<THostObj*>(c.SelfObject()), static_cast<THostObj*>(c.Raw(0)->O)); },
                 true);
}

// TClass values are class names; their members look the class up in the host.
void RegisterClassRefs(THost& host) {
  // The class reference already is the name, so it is returned unchanged.
  host.AddClassRefMethod(QStringLiteral("function ClassName(Cls: TClass): string;"), [](C& c) { c.Return(c.Str(0)); });
  host.AddClassRefMethod(QStringLiteral("function ClassNameIs(Cls: TClass; Name: string): Boolean;"), [](C& c) {
    // An empty reference never matches anything.
    c.Return(!c.Str(0).isEmpty() && c.Str(0).compare(c.Str(1), Qt::CaseInsensitive) == 0);
  });
  host.AddClassRefMethod(QStringLiteral("function InheritsFrom(Cls: TClass; AClass: TClass): Boolean;"), [&host](C& c) {
    // Unknown names resolve to null and make the answer False. The host is captured by reference
    // and must outlive the run.
    const TClassDef* self = host.Class(c.Str(0));
    const TClassDef* other = host.Class(c.Str(1));
    c.Return(self && other && self->InheritsFrom(other));
  });
  host.AddClassRefMethod(QStringLiteral("function ClassParent(Cls: TClass): TClass;"), [&host](C& c) {
    const TClassDef* self = host.Class(c.Str(0));
    // A class without a base, or an unknown name, gives an empty reference.
    c.Return(self && self->Base ? self->Base->Name : QString());
  });
}

} // namespace

namespace {
void FreeObject(C& c) {
  auto* h = static_cast<THostObj*>(c.SelfObject());
  // Borrowed objects belong to the host, so Free leaves them alone.
  if (h->Borrowed) return;
  if (const TClassDef* k = h->Layout) {
    // OnFree runs first so that shared natives can detach from owners and collections before their
    // box is deleted.
    if (k->OnFree) k->OnFree(h->Native);
    k->Destroy(h->Native);
  }
  // The native pointer is cleared, and later Assign calls see Freed and raise.
  h->Freed = true;
  h->Native = nullptr;
}
} // namespace

void RegisterStdClasses(THost& host) {
  TClassDef* obj = host.AddClass(QStringLiteral("TObject"), QString());
  host.AddConstructor(obj, QStringLiteral("constructor Create;"), [obj](C& c) {
    // a plain TObject carries no native state
    static char marker;
    // Every plain TObject shares this marker: it gives a non-null native object with nothing
    // behind it, and no destructor is registered for it.
    c.ReturnObject(&marker, obj);
  });
  // Free and Destroy both go through FreeObject.
  host.AddMethod(obj, QStringLiteral("procedure Free;"), [](C& c) { FreeObject(c); });
  host.AddMethod(obj, QStringLiteral("procedure Destroy;"), [](C& c) { FreeObject(c); });
  host.AddMethod(obj, QStringLiteral("function ClassName: string;"), [](C& c) {
    c.Return(c.SelfClass() ? c.SelfClass()->Name : QString());
  });
  host.AddMethod(obj, QStringLiteral("function ClassNameIs(Name: string): Boolean;"), [](C& c) {
    // Compares case-insensitively, as Pascal names do.
    c.Return(c.SelfClass() && c.SelfClass()->Name.compare(c.Str(0), Qt::CaseInsensitive) == 0);
  });
  host.AddMethod(obj, QStringLiteral("function ClassType: TClass;"), [](C& c) {
    c.Return(c.SelfClass() ? c.SelfClass()->Name : QString());
  });
  host.AddMethod(obj, QStringLiteral("function InheritsFrom(AClass: TClass): Boolean;"), [&host](C& c) {
    // An unknown class name gives False.
    const TClassDef* other = host.Class(c.Str(0));
    c.Return(c.SelfClass() && other && c.SelfClass()->InheritsFrom(other));
  });
  TClassDef* persistent = host.AddClass(QStringLiteral("TPersistent"), QStringLiteral("TObject"));
  // Falls back to the class name; TComponent replaces this with its Name.
  host.AddMethod(persistent, QStringLiteral("function GetNamePath: string;"), [](C& c) {
    c.Return(c.SelfClass() ? c.SelfClass()->Name : QString());
  });
  // TComponent and TCollection build on TPersistent, which is registered above.
  RegisterComponents(host);
  RegisterCollections(host);
  RegisterStrings(host);
  RegisterBits(host);
  RegisterStreams(host);
  // Must follow RegisterStrings and RegisterCollections, because TAssign looks up their classes
  // when it is constructed.
  RegisterAssign(host);
  RegisterClassRefs(host);
}

} // namespace zvengine
