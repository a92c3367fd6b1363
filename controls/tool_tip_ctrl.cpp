/*
 * Serves many widgets with one label by filtering their events. Entering a tool starts m_wait; its
 * timeout shows the tip and starts m_pop, whose timeout hides it again. Leaving, hiding or
 * pressing the tool ends either stage early. m_tools decides which widgets count and holds their
 * texts, while m_hot and m_at remember the tool under the pointer and where the tip goes.
 */
#include "controls/tool_tip_ctrl.h"

#include <QEnterEvent>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

ToolTipCtrl::ToolTipCtrl(QWidget* owner)
    : QObject(owner),
      m_owner(owner),
      m_tip(new QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)) {
    m_tip->setObjectName(QStringLiteral("tooltips_class32"));
    m_tip->setAttribute(Qt::WA_ShowWithoutActivating);
    m_tip->setAutoFillBackground(true);
    m_tip->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_tip->setLineWidth(1);
    m_tip->setMargin(2);
    m_tip->hide();
    applyColours();
    m_wait.setSingleShot(true);
    m_pop.setSingleShot(true);
    QObject::connect(&m_wait, &QTimer::timeout, this, [this] { showTip(); });
    QObject::connect(&m_pop, &QTimer::timeout, this, [this] { hideTip(); });
}

ToolTipCtrl::~ToolTipCtrl() {
    for (auto& [tool, text] : m_tools)
        tool->removeEventFilter(this);
}

void ToolTipCtrl::SetDelayTime(Delay which, int ms) {
    if (ms < 0)
        ms = 0;
    switch (which) {
    case kAutomatic:
        // 500 gives 500, 5000 and 100, the same as the initial member values.
        m_initial = ms;
        m_autoPop = ms * 10;
        m_reshow = ms / 5;
        break;
    case kReshow: m_reshow = ms; break;
    case kAutoPop: m_autoPop = ms; break;
    case kInitial: m_initial = ms; break;
    }
}

int ToolTipCtrl::GetDelayTime(Delay which) const {
    switch (which) {
    case kReshow: return m_reshow;
    case kAutoPop: return m_autoPop;
    case kInitial:
    case kAutomatic: return m_initial;
    }
    return m_initial;
}

void ToolTipCtrl::SetTipBkColor(vx::COLORREF c) {
    m_back = c;
    applyColours();
}

void ToolTipCtrl::SetTipTextColor(vx::COLORREF c) {
    m_text = c;
    applyColours();
}

void ToolTipCtrl::applyColours() {
    QPalette pal = m_tip->palette();
    pal.setColor(QPalette::Window, vx::toQColor(m_back));
    pal.setColor(QPalette::WindowText, vx::toQColor(m_text));
    m_tip->setPalette(pal);
}

void ToolTipCtrl::AddTool(QWidget* tool, const QString& text) {
    if (!tool)
        return;
    if (text.isEmpty()) {
        m_tools.erase(tool);
        tool->removeEventFilter(this);
        tool->setToolTip(QString());
        return;
    }
    // A known tool only gets its new text. The destroyed handler drops the entry, so the map holds
    // no pointer to a dead widget.
    if (m_tools.find(tool) == m_tools.end()) {
        tool->installEventFilter(this);
        QObject::connect(tool, &QObject::destroyed, this, [this, tool] { m_tools.erase(tool); });
    }
    m_tools[tool] = text;
    // Kept on the widget too, for accessibility; the style's own tip is held back.
    tool->setToolTip(text);
}

QString ToolTipCtrl::GetText(QWidget* tool) const {
    auto it = m_tools.find(tool);
    return it == m_tools.end() ? QString() : it->second;
}

bool ToolTipCtrl::IsTipShown() const { return m_tip->isVisible(); }

QString ToolTipCtrl::TipText() const { return m_tip->text(); }

bool ToolTipCtrl::eventFilter(QObject* watched, QEvent* e) {
    auto it = m_tools.find(watched);
    if (it == m_tools.end())
        return false;
    auto* tool = static_cast<QWidget*>(watched);
    switch (e->type()) {
    case QEvent::ToolTip:
        return true;   // ours, with our delay and colours
    case QEvent::Enter: {
        m_hot = tool;
        m_at = static_cast<QEnterEvent*>(e)->globalPosition().toPoint();
        // Moving from one shown tip to the next tool takes the reshow time.
        const bool reshow = m_tip->isVisible();
        // Must come after the visibility test, which would otherwise always find the tip hidden
        // and pick the initial delay.
        hideTip();
        m_wait.start(reshow ? m_reshow : m_initial);
        break;
    }
    case QEvent::MouseMove:
        // A move updates the place but does not restart the wait, so the delay counts from
        // entering the tool.
        if (m_hot == tool)
            m_at = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        if (m_hot == tool) {
            m_wait.stop();
            hideTip();
            m_hot = nullptr;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // No timer runs after a press until the next Enter, so the tip stays away while the
        // pointer remains on the tool.
        m_wait.stop();
        hideTip();
        break;
    default:
        break;
    }
    // The tool still gets the event; only its ToolTip event is swallowed.
    return false;
}

void ToolTipCtrl::showTip() {
    // The tool may have been destroyed or hidden during the wait; m_hot is then null or not
    // visible. The lookup below covers one removed with an empty text.
    if (!m_hot || !m_hot->isVisible())
        return;
    auto it = m_tools.find(m_hot.data());
    if (it == m_tools.end())
        return;
    m_tip->setText(it->second);
    m_tip->adjustSize();
    // Below the pointer, as the cursor's own height would put it.
    m_tip->move(m_at + QPoint(0, 20));
    m_tip->show();
    m_tip->raise();
    // With an auto-pop time of 0 the tip stays until the pointer leaves or presses, or the tool
    // hides.
    if (m_autoPop > 0)
        m_pop.start(m_autoPop);
}

void ToolTipCtrl::hideTip() {
    m_pop.stop();
    m_tip->hide();
}
