#pragma once
// Applying a language to a window, window icons, and the twips of the
// window layouts.
//
// A widget's "tag" property carries its text number (a decimal text), or
// "Grid" for the schedule grid; a widget without a tag is not translated.
#include <QString>

#include <cstdint>

class QWidget;

namespace falbrek {

inline constexpr const char* kTagProperty = "tag";
inline constexpr const char* kStatusBarName = "StatusBar";
inline constexpr const char* kGridTag = "Grid";

void SetTag(QWidget* w, int textNumber);
void SetTag(QWidget* w, const char* tag);
QString TagOf(const QWidget* w);

// Twips to pixels at 96 dpi (15 twips a pixel), rounded.
constexpr int Twips(int twips) { return (twips + (twips >= 0 ? 7 : -7)) / 15; }

namespace ModPublicVariable {
// The language's font and the translated captions of form and its widgets:
// the form's title from its tag, each tagged widget at 9 points with the text
// of its number, a "Grid" widget at 11 points unless the font is Arial, the
// status bar's "Setup" panel from that panel's tag. A LANGID of no language
// keeps the font.
void SetFormLanguage(std::int32_t langId, QWidget* form);
} // namespace ModPublicVariable

namespace ModIcon {
// The icon file of the program folder as the window's icon; no icon when
// the file cannot be loaded.
void SetFormIcon(QWidget* window, const char* iconFile);
} // namespace ModIcon

inline constexpr const char* kIconFile = "Falbrek.ico";

// The text property that is a widget's caption ("text" or "title"); false
// when it has none.
bool SetCaption(QWidget* w, const QString& caption);
QString CaptionOf(const QWidget* w);

} // namespace falbrek
