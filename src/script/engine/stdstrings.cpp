// TStrings and TStringList: lines with an object beside each, names and values, delimited
// texts, sorting with duplicates control, files and streams.
#include "stdclasses_p.h"

#include "value.h"
#include "vm.h"

#include <QStringDecoder>

#include <algorithm>
#include <numeric>

namespace zvengine {

// Drops the list's reference to the object beside each line; while the heap is closing it frees
// these objects itself, so no Release runs.
TStringListObj::~TStringListObj() {
  // at the end of a run the heap frees everything at once, these objects included
  if (!Heap->Closing())
    for (TObj* o : Objects) Release(o);
}

// Items and Objects get the new entry at the same index, which keeps them the same length; the
// list takes its own reference to the object before storing it.
void TStringListObj::Insert(int at, const QString& s, TObj* object) {
  Items.insert(at, s);
  AddRef(object);
  Objects.insert(Objects.begin() + at, object);
}

// The line and its slot are gone before Release runs, so the list is already consistent whatever
// the release does.
void TStringListObj::RemoveAt(int at) {
  Items.removeAt(at);
  TObj* o = Objects[size_t(at)];
  Objects.erase(Objects.begin() + at);
  Release(o);
}

// Swapping the objects out first leaves both Items and Objects empty before any Release runs.
void TStringListObj::Clear() {
  std::vector<TObj*> old;
  old.swap(Objects);
  Items.clear();
  for (TObj* o : old) Release(o);
}

// AddRef comes before Release, so storing the object already in the slot never drops its last
// reference midway.
void TStringListObj::SetObject(int at, TObj* object) {
  AddRef(object);
  TObj* old = Objects[size_t(at)];
  Objects[size_t(at)] = object;
  Release(old);
}

// Every new line gets a null object, so Objects stays as long as Items.
void TStringListObj::SetStrings(const QStringList& lines) {
  Clear();
  Items = lines;
  Objects.assign(size_t(lines.size()), nullptr);
}

// The self-check is needed because Clear would empty the source before it is read. Each copied
// object gains a reference for this list. Of the settings, only Sorted, CaseSensitive and
// Duplicates are copied; delimiters, handlers and UpdateCount stay as they were.
void TStringListObj::CopyFrom(const TStringListObj& other) {
  if (&other == this) return;
  Clear();
  Items = other.Items;
  Objects = other.Objects;
  for (TObj* o : Objects) AddRef(o);
  Sorted = other.Sorted;
  CaseSensitive = other.CaseSensitive;
  Duplicates = other.Duplicates;
}

// A stateless decoder reports any invalid sequence through hasError; then the whole buffer is
// reread as Latin-1, which maps each byte to one character. For example, bytes 0x41 0xE9 are not
// valid UTF-8 and come back as "Aé".
QString DecodeText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString s = utf8(bytes);
  if (!utf8.hasError()) return s;
  return QString::fromLatin1(bytes);
}

namespace {

using C = TCallContext;

// The call's native object is taken to be a TStringListObj, as the constructor in RegisterStrings
// makes it.
TStringListObj& List(C& c) { return *static_cast<TStringListObj*>(c.Self()); }

// A handler or compare function may free the list it was called for.
void CheckAlive(C& c) {
  if (static_cast<THostObj*>(c.SelfObject())->Freed) c.Raise(QStringLiteral("the string list was freed by its own handler"));
}

// A handler of 0 means none. The list itself is the only argument. CheckAlive afterwards stops the
// caller from touching a list that the handler freed.
void Fire(C& c, int64_t handler) {
  if (!handler) return;
  TValue sender;
  sender.O = c.SelfObject();
  c.CallScript(handler, {sender});
  CheckAlive(c);
}

// A change of the lines between OnChanging and OnChange (none while an update is open).
template <class F>
void Change(C& c, F&& change) {
  // If the change raises (a dupError duplicate, a bad index), OnChanging has fired but OnChange
  // does not.
  if (List(c).UpdateCount == 0) Fire(c, List(c).OnChanging);
  change(List(c));
  if (List(c).UpdateCount == 0) Fire(c, List(c).OnChange);
}

// Valid indexes are 0..Count-1, or 0..Count with allowEnd for inserting. With Count 3, index 3
// passes only with allowEnd. The test runs on the 64-bit value, so a huge index raises instead of
// wrapping when narrowed to int.
int CheckIndex(C& c, const TStringListObj& l, int64_t i, bool allowEnd = false) {
  if (i < 0 || i > l.Items.size() || (!allowEnd && i == l.Items.size()))
    c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
  return int(i);
}

// Qt's case-insensitive compare folds every unit through its tables; ASCII folds by itself,
// and the rest of the strings goes to Qt from the first unit that is not ASCII.
int CompareText(const QString& a, const QString& b) {
  // Only the sign of the result matters to callers. Example: "abc" against "ABD" folds to 'c'
  // against 'd' at index 2 and returns -1. When one string is a prefix of the other, the shorter
  // one comes first.
  const ushort* p = a.utf16();
  const ushort* q = b.utf16();
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    ushort x = p[i], y = q[i];
    if ((x | y) >= 0x80) return QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive);
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return int(x) - int(y);
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The case-sensitive path orders by Qt's code-unit comparison; the other path goes through
// CompareText.
int Compare(const TStringListObj& l, const QString& a, const QString& b) {
  return l.CaseSensitive ? a.compare(b, Qt::CaseSensitive) : CompareText(a, b);
}

// Binary search of a sorted list: the first line not below s.
int Find(const TStringListObj& l, const QString& s, bool& found) {
  // On equality the search keeps moving left, so it returns the first of equal lines. Trace for
  // [a,b,b,c] and "b": mid 1 is equal, so hi becomes 0; mid 0 is lower, so lo becomes 1; the
  // result is 1. When nothing matches, lo is the insertion point, and an empty list gives 0.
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

// Both paths use the list's own comparison, so a case-insensitive list finds "ABC" at a line "abc"
// whether or not it is sorted.
int IndexOf(const TStringListObj& l, const QString& s) {
  if (l.Sorted) {
    bool found;
    int at = Find(l, s, found);
    return found ? at : -1;
  }
  for (int i = 0; i < l.Items.size(); ++i)
    if (Compare(l, l.Items[i], s) == 0) return i;
  return -1;
}

// Lines and objects in a new order: line k becomes line order[k].
void Permute(TStringListObj& l, const std::vector<int>& order) {
  // New position k takes old line order[k] and its object. The object pointers only move, so
  // reference counts stay as they are.
  QStringList items;
  items.reserve(l.Items.size());
  std::vector<TObj*> objects;
  objects.reserve(l.Objects.size());
  for (int k : order) {
    items << l.Items[k];
    objects.push_back(l.Objects[size_t(k)]);
  }
  l.Items = std::move(items);
  l.Objects = std::move(objects);
}

// The sort is stable, so equal lines keep their relative order. When any object is present,
// sorting an index vector keeps each line paired with its object.
void SortList(TStringListObj& l) {
  // lines without objects sort in place
  if (std::all_of(l.Objects.begin(), l.Objects.end(), [](TObj* o) { return !o; })) {
    std::stable_sort(l.Items.begin(), l.Items.end(), [&](const QString& a, const QString& b) { return Compare(l, a, b) < 0; });
    return;
  }
  std::vector<int> order(size_t(l.Items.size()));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return Compare(l, l.Items[a], l.Items[b]) < 0; });
  Permute(l, order);
}

// Adds a line where it belongs; the index it got, or for an ignored duplicate the index of the
// line already there.
int AddLine(C& c, TStringListObj& l, const QString& s, TObj* object) {
  // An unsorted list appends without looking at Duplicates; the duplicates rule applies only to a
  // sorted list.
  if (!l.Sorted) {
    l.Insert(int(l.Items.size()), s, object);
    return int(l.Items.size()) - 1;
  }
  bool found;
  int at = Find(l, s, found);
  if (found && l.Duplicates == dupIgnore) return at;
  // The raise comes before Insert, so a rejected duplicate leaves the list unchanged.
  if (found && l.Duplicates == dupError) c.Raise(QStringLiteral("String list does not allow duplicates: duplicate string '%1'").arg(s));
  l.Insert(at, s, object);
  return at;
}

// Every line ends with CRLF, the last one included; an empty list gives an empty string.
QString ListText(const TStringListObj& l) {
  QString t;
  for (const QString& s : l.Items) t += s + QStringLiteral("\r\n");
  return t;
}

// CRLF and lone CR become LF, and one trailing newline is dropped, so "a\r\nb\r\n" gives two lines
// rather than three. Emptiness is tested on the original text, so "\n" gives one empty line while
// "" gives none. A sorted list is re-sorted after loading.
void SetListText(TStringListObj& l, const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (t.endsWith(QLatin1Char('\n'))) t.chop(1);
  l.SetStrings(text.isEmpty() ? QStringList() : t.split(QLatin1Char('\n')));
  if (l.Sorted) SortList(l);
}

// The lines joined by the delimiter; a line with the delimiter, the quote character or (unless
// strict) a blank or control character in it is quoted, as is an empty one.
QString DelimitedText(const TStringListObj& l, QChar delim, QChar quote, bool strict) {
  // Quote characters inside a quoted line are doubled. Non-strict example with comma and double
  // quote: lines [a, b c, empty] give a,"b c","".
  QString out;
  for (int i = 0; i < l.Items.size(); ++i) {
    const QString& s = l.Items[i];
    bool q = s.isEmpty() || s.contains(delim) || s.contains(quote);
    if (!strict)
      for (QChar ch : s) q |= ch.unicode() <= ' ';
    if (i > 0) out += delim;
    if (q) out += quote + QString(s).replace(quote, QString(2, quote)) + quote;
    else out += s;
  }
  return out;
}

// Splits at the delimiter (and, unless strict, at blanks and control characters); a quoted
// part may hold both, with the quote character doubled.
void SetDelimitedText(TStringListObj& l, const QString& text, QChar delim, QChar quote, bool strict) {
  // In non-strict mode blanks are skipped around items and also split them, so "a b" gives two
  // lines. After a closing quote, any text up to the next delimiter or blank is appended to the
  // same item. Trace: a, "b ""x""", gives [a, b "x", empty]; the delimiter at the very end adds
  // the last empty line. Empty text gives no lines.
  QStringList items;
  auto blank = [&](int i) { return !strict && text[i].unicode() <= ' '; };
  int i = 0;
  const int n = int(text.size());
  while (i < n) {
    while (i < n && blank(i)) ++i;
    if (i == n) break;
    QString item;
    if (text[i] == quote) {
      ++i;
      while (i < n) {
        if (text[i] == quote) {
          if (i + 1 < n && text[i + 1] == quote) {
            item += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += text[i++];
      }
      while (i < n && text[i] != delim && !blank(i)) item += text[i++];
    } else {
      while (i < n && text[i] != delim && !blank(i)) item += text[i++];
    }
    items << item;
    while (i < n && blank(i)) ++i;
    if (i < n && text[i] == delim) {
      ++i;
      if (i == n) items << QString();
    }
  }
  l.SetStrings(items);
  if (l.Sorted) SortList(l);
}

// The first separator ends the name, so a name cannot hold the separator but a value can; the
// result is -1 when there is none.
int NameEnd(const TStringListObj& l, const QString& line) { return int(line.indexOf(l.NameValueSeparator)); }

// The search is linear even when the list is sorted. Only a line whose first separator sits
// exactly at name.size() can match, so a line without a separator (-1) never matches.
int IndexOfName(const TStringListObj& l, const QString& name) {
  const Qt::CaseSensitivity cs = l.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (int i = 0; i < l.Items.size(); ++i) {
    const QString& s = l.Items[i];
    int eq = NameEnd(l, s);
    if (eq == name.size() && QStringView(s).left(eq).compare(name, cs) == 0) return i;
  }
  return -1;
}

// A line without a separator has an empty value.
QString ValueAt(const TStringListObj& l, int i) {
  int eq = NameEnd(l, l.Items[i]);
  return eq >= 0 ? l.Items[i].mid(eq + 1) : QString();
}

void SortedRefuses(C& c, const TStringListObj& l) {
  if (l.Sorted) c.Raise(QStringLiteral("Operation not allowed on sorted list"));
}

// A property of one character (Delimiter, QuoteChar, NameValueSeparator).
template <QChar TStringListObj::*Field>
void AddCharProperty(THost& host, TClassDef* cls, const char* name) {
  // Reading gives the UTF-16 code unit as an integer. Writing keeps only the low 16 bits, so
  // 0x1002C is stored as ','.
  host.AddProperty(cls, QLatin1String(name), QStringLiteral("Char"),
                   [](C& c) { c.Return(int64_t((List(c).*Field).unicode())); },
                   [](C& c) { List(c).*Field = QChar(char16_t(c.Int(0))); });
}

template <bool TStringListObj::*Field>
void AddFlagProperty(THost& host, TClassDef* cls, const char* name) {
  host.AddProperty(cls, QLatin1String(name), QStringLiteral("Boolean"),
                   [](C& c) { c.Return(List(c).*Field); }, [](C& c) { List(c).*Field = c.Bool(0); });
}

void RegisterLines(THost& host, TClassDef* strings) {
  host.AddMethod(strings, QStringLiteral("function Add(S: string): Integer;"), [](C& c) {
    Change(c, [&](TStringListObj& l) { c.Return(int64_t(AddLine(c, l, c.Str(0), nullptr))); });
  });
  // Insert takes the list's own reference to the object, separate from the script's.
  host.AddMethod(strings, QStringLiteral("function AddObject(S: string; AObject: TObject): Integer;"), [](C& c) {
    Change(c, [&](TStringListObj& l) { c.Return(int64_t(AddLine(c, l, c.Str(0), c.Raw(1)->O))); });
  });
  host.AddMethod(strings, QStringLiteral("procedure Append(S: string);"), [](C& c) {
    Change(c, [&](TStringListObj& l) { AddLine(c, l, c.Str(0), nullptr); });
  });
  // The lines and objects are copied, and the objects gain references, before any handler runs.
  // Adding to itself, or a handler that changes or frees the source, therefore cannot disturb the
  // loop. TDrop gives these extra references back however the scope is left.
  host.AddMethod(strings, QStringLiteral("procedure AddStrings(Strings: TStrings);"), [](C& c) {
    auto* from = static_cast<TStringListObj*>(c.Object(0));
    if (!from) c.Raise(QStringLiteral("AddStrings: the list is nil"));
    // a list added to itself adds what it had before
    QStringList items = from->Items;
    std::vector<TObj*> objects = from->Objects;
    for (TObj* o : objects) AddRef(o);
    struct TDrop {
      std::vector<TObj*>& Objects;
      ~TDrop() {
        for (TObj* o : Objects) Release(o);
      }
    } drop{objects};
    Change(c, [&](TStringListObj& l) {
      for (int i = 0; i < items.size(); ++i) AddLine(c, l, items[i], objects[size_t(i)]);
    });
  });
  // The index is checked before OnChanging fires. The min inside the change clamps it in case the
  // handler shortened the list. Index = Count appends.
  host.AddMethod(strings, QStringLiteral("procedure Insert(Index: Integer; S: string);"), [](C& c) {
    SortedRefuses(c, List(c));
    int at = CheckIndex(c, List(c), c.Int(0), true);
    Change(c, [&](TStringListObj& l) { l.Insert(std::min(at, int(l.Items.size())), c.Str(1)); });
  });
  host.AddMethod(strings, QStringLiteral("procedure InsertObject(Index: Integer; S: string; AObject: TObject);"), [](C& c) {
    SortedRefuses(c, List(c));
    int at = CheckIndex(c, List(c), c.Int(0), true);
    Change(c, [&](TStringListObj& l) { l.Insert(std::min(at, int(l.Items.size())), c.Str(1), c.Raw(2)->O); });
  });
  host.AddMethod(strings, QStringLiteral("procedure Clear;"), [](C& c) { Change(c, [](TStringListObj& l) { l.Clear(); }); });
  // The first check makes a bad index raise before any event fires.
  host.AddMethod(strings, QStringLiteral("procedure Delete(Index: Integer);"), [](C& c) {
    CheckIndex(c, List(c), c.Int(0));
    // the handler may have shortened the list
    Change(c, [&](TStringListObj& l) { l.RemoveAt(CheckIndex(c, l, c.Int(0))); });
  });
  // Both indexes are checked before the events and again after OnChanging. The objects swap with
  // their lines without any reference change.
  host.AddMethod(strings, QStringLiteral("procedure Exchange(Index1, Index2: Integer);"), [](C& c) {
    SortedRefuses(c, List(c));
    CheckIndex(c, List(c), c.Int(0));
    CheckIndex(c, List(c), c.Int(1));
    Change(c, [&](TStringListObj& l) {
      int a = CheckIndex(c, l, c.Int(0)), b = CheckIndex(c, l, c.Int(1));
      l.Items.swapItemsAt(a, b);
      std::swap(l.Objects[size_t(a)], l.Objects[size_t(b)]);
    });
  });
  // Equal indexes return after the checks without firing events. QList::move leaves the line at
  // NewIndex, and erasing then inserting the object at NewIndex puts it at the same position.
  host.AddMethod(strings, QStringLiteral("procedure Move(CurIndex, NewIndex: Integer);"), [](C& c) {
    SortedRefuses(c, List(c));
    CheckIndex(c, List(c), c.Int(0));
    CheckIndex(c, List(c), c.Int(1));
    if (c.Int(0) == c.Int(1)) return;
    Change(c, [&](TStringListObj& l) {
      int from = CheckIndex(c, l, c.Int(0)), to = CheckIndex(c, l, c.Int(1));
      l.Items.move(from, to);
      TObj* o = l.Objects[size_t(from)];
      l.Objects.erase(l.Objects.begin() + from);
      l.Objects.insert(l.Objects.begin() + to, o);
    });
  });
  host.AddMethod(strings, QStringLiteral("function IndexOf(S: string): Integer;"), [](C& c) {
    c.Return(int64_t(IndexOf(List(c), c.Str(0))));
  });
  host.AddMethod(strings, QStringLiteral("function IndexOfName(Name: string): Integer;"), [](C& c) {
    c.Return(int64_t(IndexOfName(List(c), c.Str(0))));
  });
  // The match is by pointer identity and gives the first such line.
  host.AddMethod(strings, QStringLiteral("function IndexOfObject(AObject: TObject): Integer;"), [](C& c) {
    const TStringListObj& l = List(c);
    auto it = std::find(l.Objects.begin(), l.Objects.end(), c.Raw(0)->O);
    c.Return(int64_t(it == l.Objects.end() ? -1 : it - l.Objects.begin()));
  });
  // Only the lines are compared: exactly, in order and case-sensitively. Objects are ignored, and
  // nil gives False.
  host.AddMethod(strings, QStringLiteral("function Equals(Strings: TStrings): Boolean;"), [](C& c) {
    auto* other = static_cast<TStringListObj*>(c.Object(0));
    c.Return(other && other->Items == List(c).Items);
  });
  // Calls nest; events are held back while UpdateCount is above 0.
  host.AddMethod(strings, QStringLiteral("procedure BeginUpdate;"), [](C& c) { ++List(c).UpdateCount; });
  // A surplus EndUpdate is ignored. Only the outermost one fires OnChange, and then only once;
  // OnChanging is not fired here.
  host.AddMethod(strings, QStringLiteral("procedure EndUpdate;"), [](C& c) {
    TStringListObj& l = List(c);
    if (l.UpdateCount == 0) return;
    if (--l.UpdateCount == 0) Fire(c, l.OnChange);
  });
}

void RegisterFiles(THost& host, TClassDef* strings) {
  // The size limit is checked before reading. The text is decoded outside Change, so open, size
  // and read failures raise before OnChanging fires.
  host.AddMethod(strings, QStringLiteral("procedure LoadFromFile(FileName: string);"), [](C& c) {
    QFile f(c.Str(0));
    if (!f.open(QIODevice::ReadOnly)) c.Raise(QStringLiteral("Cannot open file \"%1\". %2").arg(c.Str(0), f.errorString()));
    if (f.size() > KMaxFileBytes) c.Raise(QStringLiteral("File \"%1\" is too large").arg(c.Str(0)));
    QString text = DecodeText(f.readAll());
    Change(c, [&](TStringListObj& l) { SetListText(l, text); });
  });
  // The text is written as UTF-8 with CRLF after each line, through SaveWhole.
  host.AddMethod(strings, QStringLiteral("procedure SaveToFile(FileName: string);"), [](C& c) {
    QString error;
    if (!SaveWhole(c.Str(0), ListText(List(c)).toUtf8(), error))
      c.Raise(QStringLiteral("Cannot create file \"%1\". %2").arg(c.Str(0), error));
  });
  // The stream is read from its current Pos to its end, and the bytes are decoded as in
  // LoadFromFile.
  host.AddMethod(strings, QStringLiteral("procedure LoadFromStream(Stream: TStream);"), [](C& c) {
    auto* s = static_cast<TStreamObj*>(c.Object(0));
    if (!s) c.Raise(QStringLiteral("LoadFromStream: the stream is nil"));
    QString text = DecodeText(StreamRead(*s, StreamSize(*s) - s->Pos));
    Change(c, [&](TStringListObj& l) { SetListText(l, text); });
  });
  // The text is written at the stream's Pos, and StreamWrite moves Pos past it.
  host.AddMethod(strings, QStringLiteral("procedure SaveToStream(Stream: TStream);"), [](C& c) {
    auto* s = static_cast<TStreamObj*>(c.Object(0));
    if (!s) c.Raise(QStringLiteral("SaveToStream: the stream is nil"));
    StreamWrite(*s, ListText(List(c)).toUtf8());
  });
}

void RegisterProperties(THost& host, TClassDef* strings) {
  host.AddProperty(strings, QStringLiteral("Count"), QStringLiteral("Integer"),
                   [](C& c) { c.Return(int64_t(List(c).Items.size())); }, nullptr);
  // Reading never reports less than Count. Writing raises below Count or above KMaxArrayLength,
  // and otherwise reserves both arrays so they grow together.
  host.AddProperty(strings, QStringLiteral("Capacity"), QStringLiteral("Integer"),
                   [](C& c) { c.Return(int64_t(std::max(List(c).Items.capacity(), List(c).Items.size()))); },
                   [](C& c) {
                     TStringListObj& l = List(c);
                     int64_t n = c.Int(0);
                     if (n < l.Items.size() || n > KMaxArrayLength) c.Raise(QStringLiteral("List capacity out of bounds (%1)").arg(n));
                     l.Items.reserve(n);
                     l.Objects.reserve(size_t(n));
                   });
  // The setter raises on a sorted list, and it replaces only the line, leaving its object in
  // place. The index is checked again after OnChanging.
  host.AddProperty(strings, QStringLiteral("Strings"), QStringLiteral("string Integer"),
                   [](C& c) {
                     TStringListObj& l = List(c);
                     c.Return(l.Items[CheckIndex(c, l, c.Int(0))]);
                   },
                   [](C& c) {
                     CheckIndex(c, List(c), c.Int(0));
                     SortedRefuses(c, List(c));
                     Change(c, [&](TStringListObj& l) { l.Items[CheckIndex(c, l, c.Int(0))] = c.Str(1); });
                   },
                   true);
  // The setter does not go through Change, so no events fire, and it is allowed on sorted lists.
  host.AddProperty(strings, QStringLiteral("Objects"), QStringLiteral("TObject Integer"),
                   [](C& c) {
                     TStringListObj& l = List(c);
                     c.ReturnExisting(l.Objects[size_t(CheckIndex(c, l, c.Int(0)))]);
                   },
                   [](C& c) {
                     TStringListObj& l = List(c);
                     l.SetObject(CheckIndex(c, l, c.Int(0)), c.Raw(1)->O);
                   });
  host.AddProperty(strings, QStringLiteral("Text"), QStringLiteral("string"),
                   [](C& c) { c.Return(ListText(List(c))); },
                   [](C& c) { Change(c, [&](TStringListObj& l) { SetListText(l, c.Str(0)); }); });
  // This always uses comma, double quote and non-strict splitting, whatever Delimiter, QuoteChar
  // and StrictDelimiter say.
  host.AddProperty(strings, QStringLiteral("CommaText"), QStringLiteral("string"),
                   [](C& c) { c.Return(DelimitedText(List(c), QLatin1Char(','), QLatin1Char('"'), false)); },
                   [](C& c) {
                     Change(c, [&](TStringListObj& l) { SetDelimitedText(l, c.Str(0), QLatin1Char(','), QLatin1Char('"'), false); });
                   });
  host.AddProperty(strings, QStringLiteral("DelimitedText"), QStringLiteral("string"),
                   [](C& c) {
                     const TStringListObj& l = List(c);
                     c.Return(DelimitedText(l, l.Delimiter, l.QuoteChar, l.StrictDelimiter));
                   },
                   [](C& c) {
                     Change(c, [&](TStringListObj& l) { SetDelimitedText(l, c.Str(0), l.Delimiter, l.QuoteChar, l.StrictDelimiter); });
                   });
  AddCharProperty<&TStringListObj::Delimiter>(host, strings, "Delimiter");
  AddCharProperty<&TStringListObj::QuoteChar>(host, strings, "QuoteChar");
  AddCharProperty<&TStringListObj::NameValueSeparator>(host, strings, "NameValueSeparator");
  AddFlagProperty<&TStringListObj::StrictDelimiter>(host, strings, "StrictDelimiter");
  // Read-only; a line without a separator has an empty name.
  host.AddProperty(strings, QStringLiteral("Names"), QStringLiteral("string Integer"), [](C& c) {
    TStringListObj& l = List(c);
    const QString& s = l.Items[CheckIndex(c, l, c.Int(0))];
    int eq = NameEnd(l, s);
    c.Return(eq >= 0 ? s.left(eq) : QString());
  }, nullptr);
  // The setter keeps the name and replaces the rest. A line without a separator loses all its
  // text: "abc" set to "x" becomes "=x". It fires no events and does not check Sorted.
  host.AddProperty(strings, QStringLiteral("ValueFromIndex"), QStringLiteral("string Integer"),
                   [](C& c) {
                     TStringListObj& l = List(c);
                     c.Return(ValueAt(l, CheckIndex(c, l, c.Int(0))));
                   },
                   [](C& c) {
                     TStringListObj& l = List(c);
                     int i = CheckIndex(c, l, c.Int(0));
                     int eq = NameEnd(l, l.Items[i]);
                     l.Items[i] = (eq >= 0 ? l.Items[i].left(eq) : QString()) + l.NameValueSeparator + c.Str(1);
                   });
  // The getter gives an empty string for a missing name. The setter deletes the line when the
  // value is empty. It rewrites a found line using the name as spelled in the argument. Otherwise
  // it adds the line through AddLine, so a sorted list places it in order.
  host.AddProperty(strings, QStringLiteral("Values"), QStringLiteral("string string"),
                   [](C& c) {
                     TStringListObj& l = List(c);
                     int i = IndexOfName(l, c.Str(0));
                     c.Return(i < 0 ? QString() : ValueAt(l, i));
                   },
                   [](C& c) {
                     Change(c, [&](TStringListObj& l) {
                       int i = IndexOfName(l, c.Str(0));
                       QString v = c.Str(1);
                       QString line = c.Str(0) + l.NameValueSeparator + v;
                       if (v.isEmpty()) {
                         if (i >= 0) l.RemoveAt(i);
                       } else if (i >= 0) {
                         l.Items[i] = line;
                       } else {
                         AddLine(c, l, line, nullptr);
                       }
                     });
                   });
}

void RegisterSorted(THost& host, TClassDef* list) {
  host.AddType(QStringLiteral("TDuplicates"), QStringLiteral("(dupIgnore, dupAccept, dupError)"));
  host.AddMethod(list, QStringLiteral("procedure Sort;"), [](C& c) { Change(c, [](TStringListObj& l) { SortList(l); }); });
  host.AddType(QStringLiteral("TStringListSortCompare"), QStringLiteral("function(List: TStringList; Index1, Index2: Integer): Integer"));
  // the compare function sees the lines as they were before the sort
  host.AddMethod(list, QStringLiteral("procedure CustomSort(Compare: TStringListSortCompare);"), [](C& c) {
    int64_t compare = c.Int(0);
    if (!compare) c.Raise(QStringLiteral("CustomSort: the compare function is nil"));
    Change(c, [&](TStringListObj& l) {
      const int n = int(l.Items.size());
      std::vector<int> order(static_cast<size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      std::vector<TValue> args(3);
      args[0].O = c.SelfObject();
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        args[1].I = a;
        args[2].I = b;
        int64_t r = int32_t(c.CallScript(compare, args).I);
        CheckAlive(c);
        return r < 0;
      });
      if (l.Items.size() != n) c.Raise(QStringLiteral("the list changed while it was sorted"));
      Permute(l, order);
    });
  });
  host.AddType(QStringLiteral("TNotifyEvent"), QStringLiteral("procedure(Sender: TObject)"));
  host.AddProperty(list, QStringLiteral("OnChange"), QStringLiteral("TNotifyEvent"),
                   [](C& c) { c.Return(List(c).OnChange); }, [](C& c) { List(c).OnChange = c.Int(0); });
  host.AddProperty(list, QStringLiteral("OnChanging"), QStringLiteral("TNotifyEvent"),
                   [](C& c) { c.Return(List(c).OnChanging); }, [](C& c) { List(c).OnChanging = c.Int(0); });
  // On a sorted list, Index is the first match or else the insertion point. On an unsorted list,
  // Index is the first match or else Count.
  host.AddMethod(list, QStringLiteral("function Find(S: string; var Index: Integer): Boolean;"), [](C& c) {
    const TStringListObj& l = List(c);
    bool found = false;
    int at;
    if (l.Sorted) {
      at = Find(l, c.Str(0), found);
    } else {
      // an unsorted list is searched line by line; Index is where the line would be added
      at = IndexOf(l, c.Str(0));
      found = at >= 0;
      if (!found) at = int(l.Items.size());
    }
    c.SetInt(1, at);
    c.Return(found);
  });
  // Sorting happens only when the flag turns on, with events around it. Turning it off keeps the
  // current order.
  host.AddProperty(list, QStringLiteral("Sorted"), QStringLiteral("Boolean"),
                   [](C& c) { c.Return(List(c).Sorted); },
                   [](C& c) {
                     bool sorted = c.Bool(0);
                     if (sorted && !List(c).Sorted) Change(c, [](TStringListObj& l) { SortList(l); });
                     List(c).Sorted = sorted;
                   });
  // An out-of-range value is clamped: 7 gives dupError and -1 gives dupIgnore. Lines already in
  // the list are not rechecked for duplicates.
  host.AddProperty(list, QStringLiteral("Duplicates"), QStringLiteral("TDuplicates"),
                   [](C& c) { c.Return(int64_t(List(c).Duplicates)); },
                   [](C& c) { List(c).Duplicates = TDuplicates(std::clamp<int64_t>(c.Int(0), dupIgnore, dupError)); });
  // A sorted list is re-sorted when the setting changes, without firing events.
  host.AddProperty(list, QStringLiteral("CaseSensitive"), QStringLiteral("Boolean"),
                   [](C& c) { c.Return(List(c).CaseSensitive); },
                   [](C& c) {
                     TStringListObj& l = List(c);
                     bool was = l.CaseSensitive;
                     l.CaseSensitive = c.Bool(0);
                     if (l.Sorted && was != l.CaseSensitive) SortList(l);
                   });
}

} // namespace

// The destructor is registered on TStrings and the constructor only on TStringList, so every
// TStrings method works on the TStringListObj that Create makes. Both classes exist before their
// members are added.
void RegisterStrings(THost& host) {
  TClassDef* strings = host.AddClass(QStringLiteral("TStrings"), QStringLiteral("TPersistent"));
  TClassDef* list = host.AddClass(QStringLiteral("TStringList"), QStringLiteral("TStrings"));
  host.SetDestructor(strings, [](void* p) { delete static_cast<TStringListObj*>(p); });
  host.AddConstructor(list, QStringLiteral("constructor Create;"),
                      [list](C& c) { c.ReturnObject(new TStringListObj(&c.VM().Heap()), list); });
  RegisterLines(host, strings);
  RegisterFiles(host, strings);
  RegisterProperties(host, strings);
  RegisterSorted(host, list);
}

} // namespace zvengine
