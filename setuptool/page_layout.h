#pragma once
// Small layout helpers of the pages that place their controls by pixels.
#include <QGroupBox>
#include <QLabel>

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"

namespace falbrek::layout {

constexpr int kRowHeight = 21;

template <typename T>
T* Place(T* w, int x, int y, int width, int height = kRowHeight) {
    w->setGeometry(x, y, width, height);
    return w;
}

// A caption by text number with its English text until a language is applied.
inline QLabel* Caption(QWidget* parent, const QString& name, int textNumber, const char* english, int x, int y,
                       int width) {
    auto* l = new QLabel(QString::fromLatin1(english), parent);
    l->setObjectName(name);
    if (textNumber > 0)
        SetTag(l, textNumber);
    return Place(l, x, y, width);
}

// A fixed text that no language changes.
inline QLabel* Fixed(QWidget* parent, const char* text, int x, int y, int width) {
    return Place(new QLabel(QString::fromLatin1(text), parent), x, y, width);
}

inline QGroupBox* Group(QWidget* parent, const char* name, int textNumber, const char* english, int x, int y,
                        int width, int height) {
    auto* g = new QGroupBox(QString::fromLatin1(english), parent);
    g->setObjectName(QString::fromLatin1(name));
    if (textNumber > 0)
        SetTag(g, textNumber);
    return Place(g, x, y, width, height);
}

inline FormCombo* List(QWidget* parent, const QString& name, int x, int y, int width) {
    return Place(new FormCombo(name, parent), x, y, width);
}

inline TextBox* Box(QWidget* parent, const char* name, int maxLength, int x, int y, int width) {
    auto* t = Place(new TextBox(QString::fromLatin1(name), parent), x, y, width);
    t->MaxLength = maxLength;
    return t;
}

// Option buttons side by side with the given captions.
inline OptionRow* Options(QWidget* parent, const char* name, const std::vector<const char*>& captions, int x, int y,
                          int width) {
    auto* row = new OptionRow(name, static_cast<int>(captions.size()), parent);
    for (int i = 0; i < row->Count(); ++i) {
        row->Button(i)->setText(QString::fromLatin1(captions[static_cast<std::size_t>(i)]));
        Place(row->Button(i), x + width * i, y, width - 4);
    }
    return row;
}

} // namespace falbrek::layout
