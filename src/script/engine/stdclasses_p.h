// Native objects of the standard classes that more than one file of them reaches.
#pragma once

#include "hostapi.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <vector>

namespace zvengine {

class THeap;
struct TObj;

enum TDuplicates { dupIgnore, dupAccept, dupError };

// The lines of a TStrings and the object beside each. The objects are the script's: the list
// holds a reference to each until the line goes.
struct TStringListObj {
  explicit TStringListObj(THeap* heap) : Heap(heap) {}
  ~TStringListObj();
  TStringListObj(const TStringListObj&) = delete;
  TStringListObj& operator=(const TStringListObj&) = delete;

  QStringList Items;
  std::vector<TObj*> Objects;  // as long as Items
  bool Sorted = false;
  bool CaseSensitive = false;
  bool StrictDelimiter = false;
  TDuplicates Duplicates = dupIgnore;
  QChar Delimiter = QLatin1Char(',');
  QChar QuoteChar = QLatin1Char('"');
  QChar NameValueSeparator = QLatin1Char('=');
  int UpdateCount = 0;
  int64_t OnChange = 0;    // procedural values, 0 for none
  int64_t OnChanging = 0;
  THeap* Heap;

  void Insert(int at, const QString& s, TObj* object = nullptr);
  void RemoveAt(int at);
  void Clear();
  void SetObject(int at, TObj* object);
  // Replaces all lines (their objects go).
  void SetStrings(const QStringList& lines);
  void CopyFrom(const TStringListObj& other);
};

struct TStreamObj {
  QByteArray Data;     // memory and string streams
  QFile* File = nullptr;
  qint64 Pos = 0;
  ~TStreamObj() { delete File; }
};

constexpr qint64 KMaxFileBytes = 256 * 1024 * 1024;

// Reads and writes at Pos and move it; a write beyond the size limit writes nothing.
qint64 StreamSize(TStreamObj& s);
QByteArray StreamRead(TStreamObj& s, qint64 n);
qint64 StreamWrite(TStreamObj& s, const QByteArray& bytes);
// Whole file beside the target, renamed over it.
bool SaveWhole(const QString& fileName, const QByteArray& bytes, QString& error);
// UTF-8, else Latin-1.
QString DecodeText(const QByteArray& bytes);

void RegisterStrings(THost& host);

} // namespace zvengine
