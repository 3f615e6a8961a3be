/*
 * Builds the command manager's table: a model that reads rows live from a command list, a view
 * with exact-match type-ahead, and the glyph icons shown in both. CommandGlyph picks a row's icon
 * kind and CommandGlyphIcon draws and caches it. headerData reuses the two sort glyphs for the
 * sorted column. SortCommands reorders the list itself, while the model holds only a reference to
 * it, so after any change the owner must call Reset before the view reads rows again.
 */
#include "commandsmodel.h"

#include <korvel/naturalcompare.h>

#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <numeric>
#include <vector>

namespace ziven {

namespace {

constexpr int GlyphSize = 12;

const QString &FontAwesomeFamily()
{
    // The lambda runs once per process; an empty result makes CommandGlyphIcon fall back to the
    // desktop font.
    static const QString family = [] {
        if (QFontDatabase::families().contains(QStringLiteral("FontAwesome")))
            return QStringLiteral("FontAwesome");
        // Debian's fonts-font-awesome; fontconfig may not list it in a bare test environment.
        for (const char *path : {"/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf",
                                 "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            // The first path that loads and reports a family wins.
            if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                return QFontDatabase::applicationFontFamilies(id).first();
        }
        return QString();
    }();
    return family;
}

QStringView Column(const TCommandItem &item, int column)
{
    switch (column) {
    case 0:
        return item.ShortCut;
    case 1:
        return item.Description;
    // Any column other than 0 and 1 reads the aliases.
    default:
        return item.Aliases;
    }
}

} // namespace

TCommandGlyph CommandGlyph(const TCommandItem &item)
{
    if (item.Invalid)
        return cgInvalid;
    // The web tests ignore case, but the macro test is case-sensitive; the first matching test
    // decides, so an invalid web command shows the invalid glyph.
    if (item.Execute.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || item.Execute.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return cgWeb;
    if (item.Execute.contains(QLatin1String(".zvm")))
        return cgMacro;
    return cgNone;
}

QIcon CommandGlyphIcon(TCommandGlyph glyph)
{
    // One icon per glyph value 0..4, drawn on first request and then kept; the palette colour and
    // pixel ratio of that first drawing stay with it.
    static std::array<QIcon, 5> icons;
    // cgNone and out-of-range values give a null icon.
    if (glyph < 0 || glyph >= int(icons.size()))
        return {};
    QIcon &icon = icons[size_t(glyph)];
    if (!icon.isNull())
        return icon;
    // Both character tables are indexed by the glyph value, so their order must follow
    // TCommandGlyph.
    static constexpr char16_t awesome[] = {0xF15D, 0xF15E, 0xF00D, 0xF0C1, 0xF0D0};
    static constexpr char16_t plain[] = {0x25B2, 0x25BC, 0x2716, 0x25CE, 0x25C6};
    const QString family = FontAwesomeFamily();
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap's physical size is GlyphSize times the device pixel ratio while drawing uses
    // logical units, so it stays sharp on scaled screens; fallback characters are drawn 2 pixels
    // smaller.
    QPixmap pixmap(QSize(GlyphSize, GlyphSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QFont font = family.isEmpty() ? QApplication::font() : QFont(family);
    font.setPixelSize(GlyphSize - (family.isEmpty() ? 2 : 0));
    painter.setFont(font);
    painter.setPen(QApplication::palette().color(QPalette::Text));
    painter.drawText(QRect(0, 0, GlyphSize, GlyphSize), Qt::AlignCenter,
                     QString(QChar(family.isEmpty() ? plain[glyph] : awesome[glyph])));
    painter.end();
    icon = QIcon(pixmap);
    return icon;
}

void SortCommands(TCommandList &list, int column, bool ascending)
{
    if (column < 0 || list.Count() < 2)
        return;
    // Sorts row indices instead of items; descending flips the comparison, and the stable sort
    // keeps tied rows in their list order in both directions.
    std::vector<int> order(size_t(list.Count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&list, column, ascending](int a, int b) {
        const int result = korvel::NaturalCompare(Column(list[a], column), Column(list[b], column));
        return ascending ? result < 0 : result > 0;
    });
    // An already ordered list is left untouched, so no copy is made.
    if (std::is_sorted(order.begin(), order.end()))
        return;
    TCommandList sorted;
    for (const int i : order)
        sorted.Add(list[i]);
    list = std::move(sorted);
}

TCommandsModel::TCommandsModel(const TCommandList &list, QObject *parent)
    : QAbstractTableModel(parent), FList(list)
{
}

// The list lives outside the model, so this pair only tells views it changed; it must follow every
// change to the list.
void TCommandsModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void TCommandsModel::SetSortColumn(int column, bool ascending)
{
    FSortColumn = column;
    FSortAscending = ascending;
    // Makes the view fetch header decorations again so the arrow moves; the rows themselves are
    // not sorted here.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int TCommandsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FList.Count();
}

int TCommandsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TCommandsModel::data(const QModelIndex &index, int role) const
{
    // The row check covers a list that shrank before Reset was called.
    if (!index.isValid() || index.row() >= FList.Count())
        return {};
    const TCommandItem &item = FList[index.row()];
    if (role == Qt::DisplayRole)
        return Column(item, index.column()).toString();
    if (role == Qt::DecorationRole && index.column() == 0) {
        const TCommandGlyph glyph = CommandGlyph(item);
        return glyph == cgNone ? QVariant() : QVariant(CommandGlyphIcon(glyph));
    }
    return {};
}

QVariant TCommandsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole) {
        static const QString titles[] = {QStringLiteral("Befehl"), QStringLiteral("Beschreibung"),
                                         QStringLiteral("Aliase")};
        return section >= 0 && section < 3 ? titles[section] : QString();
    }
    // Only the sorted column shows an arrow; with FSortColumn at -1 none does.
    if (role == Qt::DecorationRole && section == FSortColumn)
        return CommandGlyphIcon(FSortAscending ? cgSortAscending : cgSortDescending);
    return {};
}

TCommandsView::TCommandsView(QWidget *parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    // Fixed row heights: the view never measures rows it does not show.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
}

void TCommandsView::keyboardSearch(const QString &search)
{
    if (!model() || search.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Keys typed within the platform's input interval extend the search text, and a longer pause
    // starts a new one: "g" then quickly "o" looks for the shortcut "go".
    if (now - FLastKey > QApplication::keyboardInputInterval())
        FSearch.clear();
    FLastKey = now;
    FSearch += search;
    const int rows = model()->rowCount();
    // The search starts at the current row itself and wraps around, or at row 0 when there is no
    // current row; with zero rows the loop never runs, so no modulo by zero occurs.
    const int start = std::max(currentIndex().row(), 0);
    for (int i = 0; i < rows; ++i) {
        const int row = (start + i) % rows;
        // Only a full case-insensitive match in column 0 moves the selection; when none matches,
        // the current row stays.
        if (model()->index(row, 0).data().toString().compare(FSearch, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(model()->index(row, 0));
            return;
        }
    }
}

} // namespace ziven
