#pragma once
// A one-line grey label that follows a control while it is dragged (the
// value of a slider). It never takes the keyboard focus.
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

class TipWindow : public QWidget {
    Q_OBJECT
public:
    // faceName: the main window's font face.
    explicit TipWindow(const QString& faceName = QStringLiteral("Microsoft Sans Serif"));

    // Records the owner; the tip floats over it, hidden until ShowTip.
    bool Create(QWidget* owner);
    void SetText(const QString& text);
    // x, y in the owner's client coordinates.
    void SetPosition(int x, int y);
    void ShowTip();
    void HideTip();

    bool IsShown() const { return m_shown; }
    QString Text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void relayout();

    QPointer<QWidget> m_owner;
    bool m_shown = false;
    QFont m_normal;
    QFont m_bold;
    QPoint m_pos; // screen coordinates
    QString m_text;
};
