/*
 * Shows a small label window sized to its text. Changes of text or position go through relayout,
 * which sets the geometry and asks for a repaint whether the tip is shown or not. ShowTip and
 * HideTip act only when m_shown changes.
 */
#include "controls/tip_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "platform/fonts.h"

TipWindow::TipWindow(const QString& faceName)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_normal(vx::fonts::fromHeight(faceName, 15, vx::fonts::FW_NORMAL)),
      m_bold(vx::fonts::fromHeight(faceName, 15, vx::fonts::FW_BOLD)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFont(m_normal);
    // A focus we get goes straight back to the widget that had it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now == this && old && old != this)
            old->setFocus(Qt::OtherFocusReason);
    });
}

bool TipWindow::Create(QWidget* owner) {
    m_owner = owner;
    const Qt::WindowFlags flags = windowFlags();
    // The flags are passed along because setParent without them would turn the tip into an
    // ordinary child widget inside the owner.
    setParent(owner, flags);
    hide();
    m_shown = false;
    relayout();
    return true;
}

void TipWindow::SetText(const QString& text) {
    m_text = text;
    relayout();
}

void TipWindow::SetPosition(int x, int y) {
    // Mapped once, at the time of the call: the tip does not follow an owner that moves later.
    m_pos = m_owner ? m_owner->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    relayout();
}

void TipWindow::ShowTip() {
    if (m_shown)
        return;
    m_shown = true;
    show();
}

void TipWindow::HideTip() {
    if (!m_shown)
        return;
    m_shown = false;
    hide();
}

void TipWindow::relayout() {
    QFontMetrics fm(m_normal);
    // Text 100 pixels wide gives 106, an empty one 26; the text starts 3 pixels in.
    const int w = std::max(fm.horizontalAdvance(m_text), 20) + 6;
    const int h = fm.height() + 2;
    setGeometry(m_pos.x(), m_pos.y(), w, h);
    update();
}

void TipWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(200, 200, 200));
    p.setFont(m_normal);
    p.setPen(Qt::black);
    p.drawText(QRect(3, 0, width() - 3, height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip,
               m_text);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the given size, hence the - 1.
    p.drawRect(0, 0, width() - 1, height() - 1);
}
