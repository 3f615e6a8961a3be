/*
 * Expands a printf-like pattern against a list of QVariant arguments. Format walks the pattern
 * once and copies plain characters. For each % spec it reads an optional argument index, '-',
 * width and precision, takes the next argument and renders it by the type letter, which may be
 * upper or lower case. Any mismatch makes Format return nothing: too few arguments, a wrong
 * argument type, an unknown letter, or a pattern ending inside a spec. FormatLenient then returns
 * the pattern unchanged.
 */
#include "format.h"

#include <QLocale>

#include <cmath>
#include <optional>

namespace zvmrun {

namespace {

std::optional<QString> Format(const QString& pattern, const QVariantList& args) {
  QString out;
  int argIndex = 0;
  auto next = [&]() -> std::optional<QVariant> {
    // Every argument is consumed through next(), including those taken by '*'. Running past the
    // end is how too few arguments are detected.
    if (argIndex >= args.size()) return std::nullopt;
    return args[argIndex++];
  };
  auto isInt = [](const QVariant& v) {
    return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::ULongLong ||
           v.typeId() == QMetaType::UInt;
  };
  auto isNum = [&](const QVariant& v) { return isInt(v) || v.typeId() == QMetaType::Double; };
  for (int i = 0; i < pattern.size(); ++i) {
    QChar c = pattern[i];
    if (c != u'%') {
      out += c;
      continue;
    }
    if (++i >= pattern.size()) return std::nullopt;
    if (pattern[i] == u'%') {
      out += u'%';
      continue;
    }
    // [index:] [-] [width] [.prec] type
    int start = i;
    while (i < pattern.size() && pattern[i].isDigit()) ++i;
    if (i < pattern.size() && pattern[i] == u':') {
      // The index is zero-based and moves the cursor for the specs that follow too: "%1:s %0:s %s"
      // with ["a", "b"] gives "b a b".
      argIndex = pattern.mid(start, i - start).toInt();
      ++i;
    } else {
      // Digits without a colon are the width, so scanning restarts at them.
      i = start;
    }
    bool left = false;
    if (i < pattern.size() && pattern[i] == u'-') {
      left = true;
      ++i;
    }
    int width = -1, prec = -1;
    auto readNum = [&](int& target) -> bool {
      if (i < pattern.size() && pattern[i] == u'*') {
        auto v = next();
        if (!v || !isInt(*v)) return false;
        target = int(v->toLongLong());
        ++i;
        return true;
      }
      int s = i;
      while (i < pattern.size() && pattern[i].isDigit()) ++i;
      if (i > s) target = pattern.mid(s, i - s).toInt();
      return true;
    };
    if (!readNum(width)) return std::nullopt;
    if (i < pattern.size() && pattern[i] == u'.') {
      ++i;
      prec = 0;
      if (!readNum(prec)) return std::nullopt;
    }
    if (i >= pattern.size()) return std::nullopt;
    QChar type = pattern[i].toLower();
    auto arg = next();
    if (!arg) return std::nullopt;
    QString piece;
    QLocale german(QLocale::German, QLocale::Germany);
    switch (type.unicode()) {
      case u'd': case u'u': {
        if (!isInt(*arg)) return std::nullopt;
        qlonglong v = arg->toLongLong();
        // For %u, a negative value is reread as its low 32 bits unsigned, so -1 prints as
        // 4294967295.
        if (type == u'u' && v < 0) v = qlonglong(uint32_t(v));
        piece = QString::number(std::llabs(v));
        // Precision pads the digits with zeros before the sign is added: "%.3d" with -7 gives
        // "-007".
        if (prec > piece.size()) piece = QString(prec - piece.size(), u'0') + piece;
        if (v < 0) piece.prepend(u'-');
        break;
      }
      case u'x': {
        if (!isInt(*arg)) return std::nullopt;
        // Negative values show as 64-bit two's complement: -1 gives FFFFFFFFFFFFFFFF.
        piece = QString::number(qulonglong(arg->toLongLong()), 16).toUpper();
        if (prec > piece.size()) piece = QString(prec - piece.size(), u'0') + piece;
        break;
      }
      case u's': {
        if (isNum(*arg) || arg->typeId() == QMetaType::Bool) return std::nullopt;
        piece = arg->toString();
        if (prec >= 0) piece = piece.left(prec);
        break;
      }
      case u'c': piece = arg->toString().left(1); break;
      case u'f': case u'n': case u'm': case u'e': case u'g': {
        if (!isNum(*arg)) return std::nullopt;
        double d = arg->toDouble();
        // All float types use German formatting. %f drops the group separators and %n keeps them,
        // so 1234.5 gives "1234,50" and "1.234,50".
        if (type == u'f') piece = german.toString(d, 'f', prec < 0 ? 2 : prec).remove(german.groupSeparator());
        else if (type == u'n') piece = german.toString(d, 'f', prec < 0 ? 2 : prec);
        else if (type == u'm') piece = german.toString(d, 'f', prec < 0 ? 2 : prec) + QStringLiteral(" €");
        else if (type == u'e') piece = german.toString(d, 'E', prec < 0 ? 15 : prec - 1).remove(german.groupSeparator());
        else piece = german.toString(d, 'g', prec < 0 ? 15 : prec).remove(german.groupSeparator());
        break;
      }
      case u'p': {
        if (!isInt(*arg)) return std::nullopt;
        // At least eight upper-case hex digits, zero-padded.
        piece = QStringLiteral("%1").arg(qulonglong(arg->toLongLong()), 8, 16, QLatin1Char('0')).toUpper();
        break;
      }
      default: return std::nullopt;
    }
    // Width only pads with blanks, right-aligning unless '-' was given. It never cuts a longer
    // piece.
    if (width > piece.size()) piece = left ? piece.leftJustified(width) : piece.rightJustified(width);
    out += piece;
  }
  return out;
}

} // namespace

QString FormatLenient(const QString& pattern, const QVariantList& args) {
  return Format(pattern, args).value_or(pattern);
}

} // namespace zvmrun
