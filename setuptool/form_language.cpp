/*
 * Puts a window into a language. Text numbers are first stored on widgets as a dynamic property,
 * and SetFormLanguage later walks the form's children, looks each number up and writes the result
 * through SetCaption. The status bar is handled as one unit, and widgets without a tag keep both
 * their font and their text.
 */
#include "setuptool/form_language.h"

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include "platform/paths.h"

#include "setuptool/language.h"

namespace falbrek {

void SetTag(QWidget* w, int textNumber) { w->setProperty(kTagProperty, QString::number(textNumber)); }
void SetTag(QWidget* w, const char* tag) { w->setProperty(kTagProperty, QString::fromLatin1(tag)); }
QString TagOf(const QWidget* w) { return w->property(kTagProperty).toString(); }

namespace {

// The text of a numeric tag; nullopt for a tag that is no number.
bool tagText(const QString& tag, std::int32_t langId, QString& out) {
    // An empty tag fails the conversion as well, so an untagged form keeps its title, and out is
    // left as it was.
    bool ok = false;
    const int id = tag.toInt(&ok);
    if (!ok)
        return false;
    out = ModResource::GetResString(id, langId);
    return true;
}

// The walk starts at the parent, so the bar itself does not count as inside and still reaches its
// own branch in SetFormLanguage.
bool insideStatusBar(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p->objectName() == QLatin1String(kStatusBarName))
            return true;
    return false;
}

} // namespace

bool SetCaption(QWidget* w, const QString& caption) {
    for (const char* name : {"text", "title"}) {
        if (w->metaObject()->indexOfProperty(name) >= 0) {
            w->setProperty(name, caption);
            return true;
        }
    }
    return false;
}

QString CaptionOf(const QWidget* w) {
    for (const char* name : {"text", "title"})
        if (w->metaObject()->indexOfProperty(name) >= 0)
            return w->property(name).toString();
    return {};
}

namespace ModPublicVariable {

void SetFormLanguage(std::int32_t langId, QWidget* form) {
    // This one font object serves the whole loop, so a size set for one widget carries over to the
    // next; the caption branches therefore set theirs again after a grid may have changed it.
    QFont font = form->font();
    if (FindLanguageRow(langId) >= 0) {
        font.setFamily(QString::fromLatin1(LanguageFontName(langId)));
        font.setPointSize(kLanguageFontPoints);
    }
    QString text;
    if (tagText(TagOf(form), langId, text))
        form->setWindowTitle(text);

    for (QWidget* w : form->findChildren<QWidget*>()) {
        // The bar's panels are captioned with the bar.
        if (insideStatusBar(w))
            continue;
        const QString tag = TagOf(w);
        if (tag == QLatin1String(kGridTag)) {
            if (font.family() != QLatin1String("Arial"))
                font.setPointSize(kGridFontPoints);
            w->setFont(font);
        } else if (w->objectName() == QLatin1String(kStatusBarName)) {
            font.setPointSize(kLanguageFontPoints);
            w->setFont(font);
            // The loop skips the bar's children, so the panel's text has to be set here.
            if (auto* panel = w->findChild<QLabel*>(QStringLiteral("Setup")))
                if (tagText(TagOf(panel), langId, text))
                    panel->setText(text);
        } else if (!tag.isEmpty()) {
            font.setPointSize(kLanguageFontPoints);
            w->setFont(font);
            if (tagText(tag, langId, text))
                SetCaption(w, text);
        }
    }
}

} // namespace ModPublicVariable

namespace ModIcon {

void SetFormIcon(QWidget* window, const char* iconFile) {
    const QString path = QString::fromStdString(vx::paths::programFile(iconFile));
    // A QIcon made from an unreadable file need not be null, so loading a pixmap first decides
    // whether there is an icon.
    const QPixmap pixmap(path);
    window->setWindowIcon(pixmap.isNull() ? QIcon() : QIcon(path));
}

} // namespace ModIcon

} // namespace falbrek
