// The standard classes every script sees: TObject, TPersistent, TStrings/TStringList, TBits and
// the streams. Native objects belong to their script object and die with Free (or at the end of
// the run).
#include "hostapi.h"

#include "program.h"
#include "value.h"
#include "vm.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace zvengine {

namespace {

// Whole file beside the target, renamed over it. Unbuffered: QSaveFile::commit ignores a failing
// flush of buffered data, so a short write (size limit, full disk) must show up in write().
bool SaveWhole(const QString& fileName, const QByteArray& bytes, QString& error) {
  QSaveFile f(fileName);
  if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && f.write(bytes) == bytes.size() && f.commit())
    return true;
  error = f.errorString();
  f.cancelWriting();
  return false;
}

using C = TCallContext;
constexpr qint64 KMaxFileBytes = 256 * 1024 * 1024;

struct TStringListObj {
  QStringList Items;
  bool Sorted = false;
  bool CaseSensitive = false;
};

struct TBitsObj {
  std::vector<bool> Bits;
};

struct TStreamObj {
  QByteArray Data;     // memory and string streams
  QFile* File = nullptr;
  qint64 Pos = 0;
  ~TStreamObj() { delete File; }
};

TStringListObj& List(C& c) { return *static_cast<TStringListObj*>(c.Self()); }

int CheckIndex(C& c, const TStringListObj& l, int64_t i, bool allowEnd = false) {
  if (i < 0 || i > l.Items.size() || (!allowEnd && i == l.Items.size()))
    c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
  return int(i);
}

int Compare(const TStringListObj& l, const QString& a, const QString& b) {
  return a.compare(b, l.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

int Find(const TStringListObj& l, const QString& s, bool& found) {
  int lo = 0, hi = int(l.Items.size()) - 1;
  found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int cmp = Compare(l, l.Items[mid], s);
    if (cmp < 0) lo = mid + 1;
    else {
      hi = mid - 1;
      if (cmp == 0) found = true;
    }
  }
  return lo;
}

void SortList(TStringListObj& l) {
  std::stable_sort(l.Items.begin(), l.Items.end(), [&](const QString& a, const QString& b) { return Compare(l, a, b) < 0; });
}

QString DecodeText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(bytes);
  if (!utf8.hasError()) return s;
  return QString::fromLatin1(bytes);
}

QString ListText(const TStringListObj& l) {
  QString t;
  for (const QString& s : l.Items) t += s + QStringLiteral("\r\n");
  return t;
}

void SetListText(TStringListObj& l, const QString& text) {
  l.Items.clear();
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
  if (!text.isEmpty()) l.Items = t.split(QLatin1Char('\n'));
  if (l.Sorted) SortList(l);
}

QString CommaText(const TStringListObj& l) {
  QStringList out;
  for (const QString& s : l.Items) {
    bool quote = s.isEmpty() || s.contains(QLatin1Char(',')) || s.contains(QLatin1Char(' ')) || s.contains(QLatin1Char('"'));
    out << (quote ? QLatin1Char('"') + QString(s).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"') : s);
  }
  return out.join(QLatin1Char(','));
}

void SetCommaText(TStringListObj& l, const QString& text) {
  l.Items.clear();
  int i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == u' ') ++i;
    QString item;
    if (i < text.size() && text[i] == u'"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == u'"') {
          if (i + 1 < text.size() && text[i + 1] == u'"') {
            item += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      while (i < text.size() && text[i] != u',' && text[i] != u' ') ++i;
    } else {
      while (i < text.size() && text[i] != u',' && text[i] != u' ') item += text[i++];
    }
    l.Items << item;
    while (i < text.size() && text[i] == u' ') ++i;
    if (i < text.size() && text[i] == u',') {
      ++i;
      if (i == text.size()) l.Items << QString();
    }
  }
  if (l.Sorted) SortList(l);
}

int IndexOfName(const TStringListObj& l, const QString& name) {
  for (int i = 0; i < l.Items.size(); ++i) {
    int eq = int(l.Items[i].indexOf(QLatin1Char('=')));
    if (eq >= 0 && l.Items[i].left(eq).compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

void RegisterStrings(THost& host) {
  TClassDef* strings = host.AddClass(QStringLiteral("TStrings"), QStringLiteral("TPersistent"));
  TClassDef* list = host.AddClass(QStringLiteral("TStringList"), QStringLiteral("TStrings"));
  host.SetDestructor(strings, [](void* p) { delete static_cast<TStringListObj*>(p); });
  host.AddConstructor(list, QStringLiteral("constructor Create;"), [list](C& c) { c.ReturnObject(new TStringListObj, list); });
  host.AddMethod(strings, QStringLiteral("function Add(S: string): Integer;"), [](C& c) {
    TStringListObj& l = List(c);
    QString s = c.Str(0);
    if (l.Sorted) {
      bool found;
      int at = Find(l, s, found);
      l.Items.insert(at, s);
      c.Return(int64_t(at));
    } else {
      l.Items << s;
      c.Return(int64_t(l.Items.size() - 1));
    }
  });
  host.AddMethod(strings, QStringLiteral("procedure Append(S: string);"), [](C& c) { List(c).Items << c.Str(0); });
  host.AddMethod(strings, QStringLiteral("procedure Clear;"), [](C& c) { List(c).Items.clear(); });
  host.AddMethod(strings, QStringLiteral("procedure Delete(Index: Integer);"), [](C& c) {
    TStringListObj& l = List(c);
    l.Items.removeAt(CheckIndex(c, l, c.Int(0)));
  });
  host.AddMethod(strings, QStringLiteral("procedure Insert(Index: Integer; S: string);"), [](C& c) {
    TStringListObj& l = List(c);
    if (l.Sorted) c.Raise(QStringLiteral("Operation not allowed on sorted list"));
    l.Items.insert(CheckIndex(c, l, c.Int(0), true), c.Str(1));
  });
  host.AddMethod(strings, QStringLiteral("procedure Exchange(Index1, Index2: Integer);"), [](C& c) {
    TStringListObj& l = List(c);
    l.Items.swapItemsAt(CheckIndex(c, l, c.Int(0)), CheckIndex(c, l, c.Int(1)));
  });
  host.AddMethod(strings, QStringLiteral("function IndexOf(S: string): Integer;"), [](C& c) {
    TStringListObj& l = List(c);
    QString s = c.Str(0);
    if (l.Sorted) {
      bool found;
      int at = Find(l, s, found);
      c.Return(int64_t(found ? at : -1));
      return;
    }
    for (int i = 0; i < l.Items.size(); ++i)
      if (Compare(l, l.Items[i], s) == 0) {
        c.Return(int64_t(i));
        return;
      }
    c.Return(int64_t(-1));
  });
  host.AddMethod(strings, QStringLiteral("function IndexOfName(Name: string): Integer;"), [](C& c) {
    c.Return(int64_t(IndexOfName(List(c), c.Str(0))));
  });
  host.AddMethod(strings, QStringLiteral("procedure Sort;"), [](C& c) { SortList(List(c)); });
  host.AddMethod(strings, QStringLiteral("procedure LoadFromFile(FileName: string);"), [](C& c) {
    QFile f(c.Str(0));
    if (!f.open(QIODevice::ReadOnly)) c.Raise(QStringLiteral("Cannot open file \"%1\". %2").arg(c.Str(0), f.errorString()));
    if (f.size() > KMaxFileBytes) c.Raise(QStringLiteral("File \"%1\" is too large").arg(c.Str(0)));
    SetListText(List(c), DecodeText(f.readAll()));
  });
  host.AddMethod(strings, QStringLiteral("procedure SaveToFile(FileName: string);"), [](C& c) {
    QString error;
    if (!SaveWhole(c.Str(0), ListText(List(c)).toUtf8(), error))
      c.Raise(QStringLiteral("Cannot create file \"%1\". %2").arg(c.Str(0), error));
  });
  host.AddProperty(strings, QStringLiteral("Count"), QStringLiteral("Integer"),
                   [](C& c) { c.Return(int64_t(List(c).Items.size())); }, nullptr);
  host.AddProperty(strings, QStringLiteral("Strings"), QStringLiteral("string Integer"),
                   [](C& c) {
                     TStringListObj& l = List(c);
                     c.Return(l.Items[CheckIndex(c, l, c.Int(0))]);
                   },
                   [](C& c) {
                     TStringListObj& l = List(c);
                     l.Items[CheckIndex(c, l, c.Int(0))] = c.Str(1);
                   },
                   true);
  host.AddProperty(strings, QStringLiteral("Text"), QStringLiteral("string"),
                   [](C& c) { c.Return(ListText(List(c))); }, [](C& c) { SetListText(List(c), c.Str(0)); });
  host.AddProperty(strings, QStringLiteral("CommaText"), QStringLiteral("string"),
                   [](C& c) { c.Return(CommaText(List(c))); }, [](C& c) { SetCommaText(List(c), c.Str(0)); });
  host.AddProperty(strings, QStringLiteral("Sorted"), QStringLiteral("Boolean"),
                   [](C& c) { c.Return(List(c).Sorted); },
                   [](C& c) {
                     TStringListObj& l = List(c);
                     l.Sorted = c.Bool(0);
                     if (l.Sorted) SortList(l);
                   });
  host.AddProperty(strings, QStringLiteral("CaseSensitive"), QStringLiteral("Boolean"),
                   [](C& c) { c.Return(List(c).CaseSensitive); }, [](C& c) { List(c).CaseSensitive = c.Bool(0); });
  host.AddProperty(strings, QStringLiteral("Names"), QStringLiteral("string Integer"), [](C& c) {
    TStringListObj& l = List(c);
    const QString& s = l.Items[CheckIndex(c, l, c.Int(0))];
    int eq = int(s.indexOf(QLatin1Char('=')));
    c.Return(eq >= 0 ? s.left(eq) : QString());
  }, nullptr);
  host.AddProperty(strings, QStringLiteral("Values"), QStringLiteral("string string"),
                   [](C& c) {
                     TStringListObj& l = List(c);
                     int i = IndexOfName(l, c.Str(0));
                     c.Return(i < 0 ? QString() : l.Items[i].mid(l.Items[i].indexOf(QLatin1Char('=')) + 1));
                   },
                   [](C& c) {
                     TStringListObj& l = List(c);
                     int i = IndexOfName(l, c.Str(0));
                     QString v = c.Str(1);
                     if (v.isEmpty()) {
                       if (i >= 0) l.Items.removeAt(i);
                     } else if (i >= 0) {
                       l.Items[i] = c.Str(0) + QLatin1Char('=') + v;
                     } else {
                       l.Items << c.Str(0) + QLatin1Char('=') + v;
                     }
                   });
}

void RegisterBits(THost& host) {
  TClassDef* bits = host.AddClass(QStringLiteral("TBits"), QStringLiteral("TObject"));
  host.SetDestructor(bits, [](void* p) { delete static_cast<TBitsObj*>(p); });
  host.AddConstructor(bits, QStringLiteral("constructor Create;"), [bits](C& c) { c.ReturnObject(new TBitsObj, bits); });
  auto self = [](C& c) -> TBitsObj& { return *static_cast<TBitsObj*>(c.Self()); };
  host.AddMethod(bits, QStringLiteral("function OpenBit: Integer;"), [self](C& c) {
    TBitsObj& b = self(c);
    auto it = std::find(b.Bits.begin(), b.Bits.end(), false);
    c.Return(int64_t(it - b.Bits.begin()));
  });
  host.AddProperty(bits, QStringLiteral("Size"), QStringLiteral("Integer"),
                   [self](C& c) { c.Return(int64_t(self(c).Bits.size())); },
                   [self](C& c) {
                     int64_t n = c.Int(0);
                     if (n < 0 || n > KMaxArrayLength) c.Raise(QStringLiteral("Bits index out of range"));
                     self(c).Bits.resize(size_t(n));
                   });
  host.AddProperty(bits, QStringLiteral("Bits"), QStringLiteral("Boolean Integer"),
                   [self](C& c) {
                     TBitsObj& b = self(c);
                     int64_t i = c.Int(0);
                     if (i < 0) c.Raise(QStringLiteral("Bits index out of range"));
                     c.Return(size_t(i) < b.Bits.size() && b.Bits[size_t(i)]);
                   },
                   [self](C& c) {
                     TBitsObj& b = self(c);
                     int64_t i = c.Int(0);
                     if (i < 0 || i >= KMaxArrayLength) c.Raise(QStringLiteral("Bits index out of range"));
                     if (size_t(i) >= b.Bits.size()) b.Bits.resize(size_t(i) + 1);
                     b.Bits[size_t(i)] = c.Bool(1);
                   },
                   true);
}

void RegisterStreams(THost& host) {
  host.AddConstant(QStringLiteral("soFromBeginning"), 0);
  host.AddConstant(QStringLiteral("soFromCurrent"), 1);
  host.AddConstant(QStringLiteral("soFromEnd"), 2);
  host.AddConstant(QStringLiteral("fmCreate"), 0xFF00);
  host.AddConstant(QStringLiteral("fmOpenRead"), 0);
  host.AddConstant(QStringLiteral("fmOpenWrite"), 1);
  host.AddConstant(QStringLiteral("fmOpenReadWrite"), 2);
  host.AddConstant(QStringLiteral("fmShareDenyNone"), 0x40);
  TClassDef* stream = host.AddClass(QStringLiteral("TStream"), QStringLiteral("TObject"));
  TClassDef* mem = host.AddClass(QStringLiteral("TMemoryStream"), QStringLiteral("TStream"));
  TClassDef* str = host.AddClass(QStringLiteral("TStringStream"), QStringLiteral("TStream"));
  TClassDef* file = host.AddClass(QStringLiteral("TFileStream"), QStringLiteral("TStream"));
  host.SetDestructor(stream, [](void* p) { delete static_cast<TStreamObj*>(p); });
  auto self = [](C& c) -> TStreamObj& { return *static_cast<TStreamObj*>(c.Self()); };
  host.AddConstructor(mem, QStringLiteral("constructor Create;"), [mem](C& c) { c.ReturnObject(new TStreamObj, mem); });
  host.AddConstructor(str, QStringLiteral("constructor Create(AString: string);"), [str](C& c) {
    auto* s = new TStreamObj;
    s->Data = c.Str(0).toUtf8();
    c.ReturnObject(s, str);
  });
  host.AddConstructor(file, QStringLiteral("constructor Create(FileName: string; Mode: Word);"), [file](C& c) {
    auto* s = new TStreamObj;
    s->File = new QFile(c.Str(0));
    int64_t mode = c.Int(1);
    QIODevice::OpenMode m = (mode & 0xFF00) == 0xFF00 ? QIODevice::ReadWrite | QIODevice::Truncate
                          : (mode & 3) == 0 ? QIODevice::ReadOnly : (mode & 3) == 1 ? QIODevice::WriteOnly : QIODevice::ReadWrite;
    if (!s->File->open(m)) {
      QString why = s->File->errorString();
      delete s;
      c.Raise(QStringLiteral("Cannot open file \"%1\". %2").arg(c.Str(0), why));
    }
    c.ReturnObject(s, file);
  });
  auto size = [](TStreamObj& s) { return s.File ? s.File->size() : qint64(s.Data.size()); };
  auto read = [size](TStreamObj& s, qint64 n) {
    n = std::max<qint64>(0, std::min(n, size(s) - s.Pos));
    QByteArray out;
    if (s.File) {
      s.File->seek(s.Pos);
      out = s.File->read(n);
    } else {
      out = s.Data.mid(s.Pos, n);
    }
    s.Pos += out.size();
    return out;
  };
  auto write = [](TStreamObj& s, const QByteArray& b) {
    if (s.File) {
      s.File->seek(s.Pos);
      qint64 n = s.File->write(b);
      s.Pos += std::max<qint64>(n, 0);
      return n;
    }
    if (s.Pos + b.size() > s.Data.size()) s.Data.resize(s.Pos + b.size());
    std::copy(b.begin(), b.end(), s.Data.begin() + s.Pos);
    s.Pos += b.size();
    return qint64(b.size());
  };
  // Buffers are strings whose characters carry one byte each.
  host.AddMethod(stream, QStringLiteral("function Read(var Buffer: string; Count: Longint): Longint;"), [self, read](C& c) {
    if (c.Int(1) > KMaxFileBytes) c.Raise(QStringLiteral("Stream read error"));
    QByteArray b = read(self(c), c.Int(1));
    c.SetStr(0, QString::fromLatin1(b));
    c.Return(int64_t(b.size()));
  });
  host.AddMethod(stream, QStringLiteral("function Write(Buffer: string; Count: Longint): Longint;"), [self, write](C& c) {
    QByteArray b = c.Str(0).toLatin1().left(int(std::max<int64_t>(0, c.Int(1))));
    c.Return(int64_t(write(self(c), b)));
  });
  host.AddMethod(stream, QStringLiteral("function ReadString(Count: Longint): string;"), [self, read](C& c) {
    c.Return(QString::fromUtf8(read(self(c), std::min<int64_t>(c.Int(0), KMaxFileBytes))));
  });
  host.AddMethod(stream, QStringLiteral("procedure WriteString(S: string);"), [self, write](C& c) { write(self(c), c.Str(0).toUtf8()); });
  host.AddMethod(stream, QStringLiteral("function Seek(Offset: Int64; Origin: Word): Int64;"), [self, size](C& c) {
    TStreamObj& s = self(c);
    int64_t origin = c.Int(1);
    qint64 base = origin == 0 ? 0 : origin == 1 ? s.Pos : size(s);
    s.Pos = std::clamp<qint64>(base + c.Int(0), 0, std::max<qint64>(size(s), base + c.Int(0) < 0 ? 0 : base + c.Int(0)));
    if (s.Pos > KMaxFileBytes) s.Pos = KMaxFileBytes;
    c.Return(int64_t(s.Pos));
  });
  host.AddMethod(stream, QStringLiteral("function CopyFrom(Source: TStream; Count: Int64): Int64;"), [self, read, write, size](C& c) {
    auto* src = static_cast<TStreamObj*>(c.Object(0));
    if (!src) c.Raise(QStringLiteral("Source stream is nil"));
    int64_t n = c.Int(1);
    if (n == 0) {
      src->Pos = 0;
      n = size(*src);
    }
    c.Return(int64_t(write(self(c), read(*src, n))));
  });
  host.AddProperty(stream, QStringLiteral("Position"), QStringLiteral("Int64"),
                   [self](C& c) { c.Return(int64_t(self(c).Pos)); },
                   [self](C& c) { self(c).Pos = std::clamp<int64_t>(c.Int(0), 0, KMaxFileBytes); });
  host.AddProperty(stream, QStringLiteral("Size"), QStringLiteral("Int64"),
                   [self, size](C& c) { c.Return(int64_t(size(self(c)))); },
                   [self](C& c) {
                     TStreamObj& s = self(c);
                     int64_t n = std::clamp<int64_t>(c.Int(0), 0, KMaxFileBytes);
                     if (s.File) s.File->resize(n);
                     else s.Data.resize(n);
                     s.Pos = std::min<qint64>(s.Pos, n);
                   });
  host.AddMethod(mem, QStringLiteral("procedure SaveToFile(FileName: string);"), [self](C& c) {
    QString error;
    if (!SaveWhole(c.Str(0), self(c).Data, error))
      c.Raise(QStringLiteral("Cannot create file \"%1\". %2").arg(c.Str(0), error));
  });
  host.AddMethod(mem, QStringLiteral("procedure LoadFromFile(FileName: string);"), [self](C& c) {
    QFile f(c.Str(0));
    if (!f.open(QIODevice::ReadOnly) || f.size() > KMaxFileBytes) c.Raise(QStringLiteral("Cannot open file \"%1\"").arg(c.Str(0)));
    self(c).Data = f.readAll();
    self(c).Pos = 0;
  });
  host.AddMethod(mem, QStringLiteral("procedure Clear;"), [self](C& c) {
    self(c).Data.clear();
    self(c).Pos = 0;
  });
  host.AddProperty(str, QStringLiteral("DataString"), QStringLiteral("string"),
                   [self](C& c) { c.Return(QString::fromUtf8(self(c).Data)); },
                   [self](C& c) {
                     self(c).Data = c.Str(0).toUtf8();
                     self(c).Pos = 0;
                   });
}

// Components and collection items may be reached through several script objects and through
// their owner, so the natives are shared: each script object holds a shared_ptr box, and an
// object freed through one path is only marked dead for the others.
struct TComponentObj {
  std::weak_ptr<TComponentObj> Owner;
  std::vector<std::shared_ptr<TComponentObj>> Owned;
  QString Name;
  bool Dead = false;
  void Kill() {
    Dead = true;
    for (auto& o : Owned) o->Kill();
    Owned.clear();
  }
};
using TComponentBox = std::shared_ptr<TComponentObj>;

struct TItemObj;
struct TCollectionObj {
  std::vector<std::shared_ptr<TItemObj>> Items;
  int NextId = 0;
  bool Dead = false;
};
struct TItemObj {
  std::weak_ptr<TCollectionObj> Collection;
  int Id = 0;
};
using TCollectionBox = std::shared_ptr<TCollectionObj>;
using TItemBox = std::shared_ptr<TItemObj>;

TComponentObj& Component(C& c) {
  TComponentObj& o = **static_cast<TComponentBox*>(c.Self());
  if (o.Dead) c.Raise(QStringLiteral("component was freed with its owner"));
  return o;
}

TCollectionObj& Collection(C& c) {
  TCollectionObj& o = **static_cast<TCollectionBox*>(c.Self());
  if (o.Dead) c.Raise(QStringLiteral("collection was freed"));
  return o;
}

int ItemIndex(const TCollectionObj& col, const TItemObj* item) {
  for (size_t i = 0; i < col.Items.size(); ++i)
    if (col.Items[i].get() == item) return int(i);
  return -1;
}

void RegisterComponents(THost& host) {
  TClassDef* comp = host.AddClass(QStringLiteral("TComponent"), QStringLiteral("TPersistent"));
  host.SetDestructor(comp, [](void* p) { delete static_cast<TComponentBox*>(p); });
  comp->OnFree = [](void* p) {
    TComponentBox& box = *static_cast<TComponentBox*>(p);
    if (auto owner = box->Owner.lock()) {
      auto& v = owner->Owned;
      v.erase(std::remove(v.begin(), v.end(), box), v.end());
    }
    box->Kill();
  };
  host.AddConstructor(comp, QStringLiteral("constructor Create(AOwner: TComponent);"), [comp](C& c) {
    auto box = std::make_shared<TComponentObj>();
    if (void* owner = c.Object(0)) {
      TComponentBox& o = *static_cast<TComponentBox*>(owner);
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
    c.ReturnObject(owner && !owner->Dead ? new TComponentBox(owner) : nullptr, comp);
  }, nullptr);
  host.AddProperty(comp, QStringLiteral("ComponentCount"), QStringLiteral("Integer"),
                   [](C& c) { c.Return(int64_t(Component(c).Owned.size())); }, nullptr);
  host.AddProperty(comp, QStringLiteral("Components"), QStringLiteral("TComponent Integer"), [comp](C& c) {
    TComponentObj& o = Component(c);
    int64_t i = c.Int(0);
    if (i < 0 || i >= int64_t(o.Owned.size())) c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
    c.ReturnObject(new TComponentBox(o.Owned[size_t(i)]), comp);
  }, nullptr);
}

void RegisterCollections(THost& host) {
  TClassDef* item = host.AddClass(QStringLiteral("TCollectionItem"), QStringLiteral("TPersistent"));
  TClassDef* col = host.AddClass(QStringLiteral("TCollection"), QStringLiteral("TPersistent"));
  TClassDef* owned = host.AddClass(QStringLiteral("TOwnedCollection"), QStringLiteral("TCollection"));
  host.SetDestructor(item, [](void* p) { delete static_cast<TItemBox*>(p); });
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
    for (auto& it : box->Items) it->Collection.reset();
    box->Items.clear();
    box->Dead = true;
  };
  host.AddConstructor(col, QStringLiteral("constructor Create;"), [col](C& c) {
    c.ReturnObject(new TCollectionBox(std::make_shared<TCollectionObj>()), col);
  });
  host.AddConstructor(owned, QStringLiteral("constructor Create(AOwner: TPersistent);"), [owned](C& c) {
    c.ReturnObject(new TCollectionBox(std::make_shared<TCollectionObj>()), owned);
  });
  auto addAt = [item](C& c, int64_t at) {
    TCollectionObj& o = Collection(c);
    if (at < 0 || at > int64_t(o.Items.size())) c.Raise(QStringLiteral("List index out of bounds (%1)").arg(at));
    auto it = std::make_shared<TItemObj>();
    it->Collection = *static_cast<TCollectionBox*>(c.Self());
    it->Id = o.NextId++;
    o.Items.insert(o.Items.begin() + at, it);
    c.ReturnObject(new TItemBox(it), item);
  };
  host.AddMethod(col, QStringLiteral("function Add: TCollectionItem;"), [addAt](C& c) { addAt(c, int64_t(Collection(c).Items.size())); });
  host.AddMethod(col, QStringLiteral("function Insert(Index: Integer): TCollectionItem;"), [addAt](C& c) { addAt(c, c.Int(0)); });
  host.AddMethod(col, QStringLiteral("procedure Clear;"), [](C& c) {
    for (auto& entry : Collection(c).Items) entry->Collection.reset();
    Collection(c).Items.clear();
  });
  host.AddMethod(col, QStringLiteral("procedure Delete(Index: Integer);"), [](C& c) {
    TCollectionObj& o = Collection(c);
    int64_t i = c.Int(0);
    if (i < 0 || i >= int64_t(o.Items.size())) c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
    o.Items[size_t(i)]->Collection.reset();
    o.Items.erase(o.Items.begin() + i);
  });
  host.AddMethod(col, QStringLiteral("function FindItemID(ID: Integer): TCollectionItem;"), [item](C& c) {
    for (auto& it : Collection(c).Items)
      if (it->Id == c.Int(0)) return c.ReturnObject(new TItemBox(it), item);
    c.ReturnObject(nullptr, item);
  });
  host.AddProperty(col, QStringLiteral("Count"), QStringLiteral("Integer"),
                   [](C& c) { c.Return(int64_t(Collection(c).Items.size())); }, nullptr);
  host.AddProperty(col, QStringLiteral("Items"), QStringLiteral("TCollectionItem Integer"), [item](C& c) {
    TCollectionObj& o = Collection(c);
    int64_t i = c.Int(0);
    if (i < 0 || i >= int64_t(o.Items.size())) c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
    c.ReturnObject(new TItemBox(o.Items[size_t(i)]), item);
  }, nullptr, true);
  auto box = [](C& c) -> TItemObj& { return **static_cast<TItemBox*>(c.Self()); };
  host.AddProperty(item, QStringLiteral("ID"), QStringLiteral("Integer"), [box](C& c) { c.Return(int64_t(box(c).Id)); }, nullptr);
  host.AddProperty(item, QStringLiteral("Index"), QStringLiteral("Integer"),
                   [box](C& c) {
                     auto owner = box(c).Collection.lock();
                     c.Return(int64_t(owner ? ItemIndex(*owner, &box(c)) : -1));
                   },
                   [box](C& c) {
                     auto owner = box(c).Collection.lock();
                     if (!owner) return;
                     int from = ItemIndex(*owner, &box(c));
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
  explicit TAssign(THost& host)
      : FPersistent(host.Class(QStringLiteral("TPersistent"))), FStrings(host.Class(QStringLiteral("TStrings"))),
        FCollection(host.Class(QStringLiteral("TCollection"))), FItem(host.Class(QStringLiteral("TCollectionItem"))) {}

  void Assign(C& c, THostObj* dest, THostObj* src) const {
    if (const TMethodDef* m = Override(dest->Cls, QStringLiteral("Assign"))) return Call(c, *m, dest, src);
    if (src && src->Freed) c.Raise(QStringLiteral("Cannot assign a freed %1").arg(src->Cls->Name));
    if (src && dest->Layout == FStrings && src->Layout == FStrings && src->Cls->InheritsFrom(FStrings)) {
      auto* to = static_cast<TStringListObj*>(dest->Native);
      const auto* from = static_cast<const TStringListObj*>(src->Native);
      to->Items = from->Items;
      to->Sorted = from->Sorted;
      to->CaseSensitive = from->CaseSensitive;
      return;
    }
    if (src && dest->Layout == FCollection && src->Layout == FCollection) return AssignCollection(c, dest, src);
    AssignTo(c, src, dest);
  }

private:
  void AssignTo(C& c, THostObj* src, THostObj* dest) const {
    if (src)
      if (const TMethodDef* m = Override(src->Cls, QStringLiteral("AssignTo"))) return Call(c, *m, src, dest);
    c.Raise(QStringLiteral("Cannot assign a %1 to a %2").arg(src ? src->Cls->Name : QStringLiteral("nil"), dest->Cls->Name));
  }

  // The host's own version of a method on the way from cls up to TPersistent.
  const TMethodDef* Override(const TClassDef* cls, const QString& name) const {
    for (const TClassDef* k = cls; k && k != FPersistent; k = k->Base)
      if (const TMethodDef* m = k->FindMethod(name)) return m;
    return nullptr;
  }

  // Runs a host method with one object argument as the VM's call would.
  static void Call(C& c, const TMethodDef& m, THostObj* self, THostObj* arg) {
    const TSignature& sig = m.Sig;
    if (sig.Params.size() != 1 || sig.Params[0].ByRef() || !sig.Params[0].Type || sig.Params[0].Type->Class != tcClass)
      c.Raise(QStringLiteral("'%1' of %2 must take one object").arg(m.Name, m.Owner->Name));
    const TClassDef* layout = m.Owner->LayoutOwner();
    if (layout && self->Layout != layout)
      c.Raise(QStringLiteral("'%1' of %2 is not implemented for %3").arg(m.Name, m.Owner->Name, self->Cls->Name));
    TNative n;
    n.Name = m.Name;
    n.Fn = &m.Fn;
    n.Sig = &sig;
    n.Cls = m.Owner;
    n.IsMethod = true;
    TValue frame[3];
    frame[0].I = 0;
    frame[1].O = self;
    frame[2].O = arg;
    TCallContext ctx(c.VM(), frame, n);
    m.Fn(ctx);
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
    int nextId = to.NextId;
    for (const auto& source : from.Items) {
      auto item = std::make_shared<TItemObj>();
      item->Collection = *static_cast<TCollectionBox*>(dest->Native);
      item->Id = nextId++;
      THostObj* a = heap.NewHostObj(FItem, new TItemBox(item));
      THostObj* b = heap.NewHostObj(FItem, new TItemBox(source));
      struct TDrop {
        THostObj* A;
        THostObj* B;
        ~TDrop() {
          Release(A);
          Release(B);
        }
      } drop{a, b};
      Assign(c, a, b);
      items.push_back(item);
    }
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
  auto assign = std::make_shared<TAssign>(host);
  host.AddMethod(host.Class(QStringLiteral("TPersistent")), QStringLiteral("procedure Assign(Source: TPersistent);"),
                 [assign](C& c) { assign->Assign(c, static_cast<THostObj*>(c.SelfObject()), static_cast<THostObj*>(c.Raw(0)->O)); });
}

} // namespace

void RegisterStdClasses(THost& host) {
  TClassDef* obj = host.AddClass(QStringLiteral("TObject"), QString());
  host.AddConstructor(obj, QStringLiteral("constructor Create;"), [obj](C& c) {
    // a plain TObject carries no native state
    static char marker;
    c.ReturnObject(&marker, obj);
  });
  host.AddMethod(obj, QStringLiteral("procedure Free;"), [](C& c) {
    auto* h = static_cast<THostObj*>(c.SelfObject());
    if (h->Borrowed) return;
    if (const TClassDef* k = h->Layout) {
      if (k->OnFree) k->OnFree(h->Native);
      k->Destroy(h->Native);
    }
    h->Freed = true;
    h->Native = nullptr;
  });
  host.AddMethod(obj, QStringLiteral("function ClassName: string;"), [](C& c) {
    c.Return(c.SelfClass() ? c.SelfClass()->Name : QString());
  });
  host.AddClass(QStringLiteral("TPersistent"), QStringLiteral("TObject"));
  RegisterComponents(host);
  RegisterCollections(host);
  RegisterStrings(host);
  RegisterBits(host);
  RegisterStreams(host);
  RegisterAssign(host);
}

} // namespace zvengine
