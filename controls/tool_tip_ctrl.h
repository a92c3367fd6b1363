#pragma once
// The tooltip control of a skinned window: one tip window for all of its
// tools, shown after the initial delay once the pointer rests on a tool and
// hidden when it leaves, presses, or after the auto-pop time. Its own delay
// and colours hold for this window only, whatever the style's tooltips do.
// UI thread only.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <map>

#include "platform/colorref.h"

class QLabel;
class QWidget;

class ToolTipCtrl : public QObject {
public:
    enum Delay { kAutomatic = 0, kReshow = 1, kAutoPop = 2, kInitial = 3 };

    explicit ToolTipCtrl(QWidget* owner);
    ~ToolTipCtrl() override;

    // kAutomatic sets the three others from one value, as the common control
    // does: initial = ms, auto-pop = 10 x ms, reshow = ms / 5.
    void SetDelayTime(Delay which, int ms);
    int GetDelayTime(Delay which) const;
    void SetTipBkColor(vx::COLORREF c);
    void SetTipTextColor(vx::COLORREF c);
    vx::COLORREF GetTipBkColor() const { return m_back; }
    vx::COLORREF GetTipTextColor() const { return m_text; }

    // An empty text removes the tool.
    void AddTool(QWidget* tool, const QString& text);
    QString GetText(QWidget* tool) const;

    // The tip window as it stands (tests).
    bool IsTipShown() const;
    QString TipText() const;
    QLabel* TipWindow() const { return m_tip; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showTip();
    void hideTip();
    void applyColours();

    QWidget* m_owner;
    QLabel* m_tip;
    QTimer m_wait;
    QTimer m_pop;
    std::map<QObject*, QString> m_tools;
    QPointer<QWidget> m_hot;
    QPoint m_at;   // global pointer position over the hot tool
    int m_initial = 500, m_autoPop = 5000, m_reshow = 100;
    vx::COLORREF m_back = 0xE1FFFF;   // the system's info colours
    vx::COLORREF m_text = 0x000000;
};
