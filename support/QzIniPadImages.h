#pragma once
// The editor window's design data of its own: the pictures of the window, its
// tool bar and its bookmarks, drawn rather than shipped, and its fonts.
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

enum class TIniPadImage { New, Open, Save, Cut, Copy, Paste, Window };

// A 24-pixel picture for the tool bar, the menus and the window.
QIcon IniPadImage(TIniPadImage kind);
// A bookmark's picture: its number on a small flag.
QPixmap BookmarkImage(int number);

// A font of the design, whose sizes are pixels at 96 dots per inch.
QFont DesignFont(const QString& family, int pixels, QFont::StyleHint hint);
