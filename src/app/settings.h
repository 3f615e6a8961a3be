#pragma once

// Stand-in for the settings object until the settings file branch lands: the fields the
// SmartPad, search and to-do windows use, with their documented defaults. Load/Save do nothing.

#include <QList>
#include <QPoint>
#include <QString>

namespace ziven {

struct TSmartPadBookmark
{
    quint32 Number = 0;
    QPoint Position; ///< X = character, Y = line, both from 1
};

struct TSmartPadSettings
{
    quint32 Height = 400;
    quint32 Width = 600;
    quint32 FontSize = 12;
    QList<TSmartPadBookmark> Bookmarks;
    bool SearchCaseSensitive = false;
    bool SearchRegularExpression = false;
    bool SearchWholeWords = false;
    bool SearchFromCursor = false;
    bool SearchInSelectionOnly = false;
    QString SearchText;
    QString SearchTextHistory;
    QString ReplaceText;
    QString ReplaceTextHistory;
    bool InsertDateTime = true;
    bool HotKey = false;
    quint32 HotKeyModifier = 6;
    quint32 HotKeyVirtualKey = 81;
};

struct TToDoListSettings
{
    quint32 Height = 400;
    quint32 Width = 520;
    quint32 FontSize = 12;
    bool HotKey = false;
    qint32 HotKeyModifier = 3;
    quint32 HotKeyVirtualKey = 84;
};

class TSettings
{
public:
    explicit TSettings(const QString &configXml = QString()) : FConfigXML(configXml) {}
    TSmartPadSettings *SmartPad() { return &FSmartPad; }
    TToDoListSettings *ToDoList() { return &FToDoList; }
    bool HighlightActiveLine = true;
    bool Load() { return true; }
    bool Save() { return true; }

private:
    QString FConfigXML;
    TSmartPadSettings FSmartPad;
    TToDoListSettings FToDoList;
};

} // namespace ziven
