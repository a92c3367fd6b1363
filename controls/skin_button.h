#pragma once
// The skinned push button: its whole face is a picture chosen by the
// button's state and stretched over it, with the caption optionally drawn
// on top. Pictures come from the program-wide BitmapCache (or from the
// caller, or from the program's bitmap resources) and are never freed here.
//
// The live client's and the player's buttons are this one class; the
// player's differences are settings: its caption offsets (0, 3) and (1, 4),
// its caption face (the main dialog's), pictures from resources
// (LoadBitmaps) and the disabled look of its calendar days.
#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <QString>
#include <array>
#include <memory>
#include <string_view>

#include "platform/colorref.h"

class SkinButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Slot { kNormal = 0, kPressed, kChecked, kCheckedPressed, kMark, kSlotCount };

    explicit SkinButton(QWidget* parent = nullptr);
    ~SkinButton() override;

    // folder ends with its separator ("...\\Resource\\Orvanta\\"); the names
    // are relative to it. mark may be null (most buttons have none).
    void LoadImageFiles(std::string_view folder, std::string_view normal, std::string_view pressed,
                        std::string_view checked, std::string_view checkedPressed,
                        const char* mark = nullptr);
    // Pictures from the program's bitmap resources; these belong to the button.
    void LoadBitmaps(int normal, int pressed, int checked, int checkedPressed);
    // Pictures the caller made and keeps. Null empties a state slot; the mark
    // slot changes only when mark is not null.
    void SetBitmaps(const QImage* normal, const QImage* pressed, const QImage* checked,
                    const QImage* checkedPressed, const QImage* mark = nullptr);

    void SetCheck(int value); // repaints at once
    int GetCheck() const { return m_checked; }
    void SetMark(bool on) { m_mark = on; } // shows with the next Redraw or paint
    bool GetMark() const { return m_mark; }
    void Redraw();            // paints the current picture now

    void SetDrawCaption(bool on) { m_drawCaption = on; }
    void SetTextColor(vx::COLORREF c) { m_textColor = c; }
    void SetCheckedTextColor(vx::COLORREF c) { m_checkedTextColor = c; }
    void SetTextOffset(int x, int y) { m_offX = x; m_offY = y; }
    void SetPressedTextOffset(int x, int y) { m_pressedOffX = x; m_pressedOffY = y; }
    void SetCaptionFace(const QString& face) { m_captionFace = face; }
    // Cell height of the caption font, in pixels.
    void SetCaptionHeight(int pixels) { m_captionHeight = pixels; }
    // Left-aligned captions start at x = 11 (offsets move them down only).
    void SetCaptionLeft(bool on) { m_captionLeft = on; }
    // While disabled, a button with the disabled look draws its caption grey.
    void SetDisabledLook(bool on) { m_disabledLook = on; }

    bool IsHover() const { return m_hover; }
    bool IsPressed() const { return m_pressed; }
    const QImage* Picture(Slot s) const { return m_slots[s]; }

    QSize sizeHint() const override;

protected:
    // Paints the face into face (already sized to the button). False when
    // there is nothing to draw: the button then keeps what it showed.
    virtual bool BuildFace(QImage& face);
    // Picture mode chooses a picture by state, which also clears a pressed
    // flag left without hover; a derived look without pictures says false.
    virtual bool DrawsPictures() const { return true; }
    void DrawCaption(QPainter& p);

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    const QImage* choosePicture();

    vx::COLORREF m_textColor = 0xFFFFFF;
    vx::COLORREF m_checkedTextColor = 0xFFFFFF;
    int m_offX = 0, m_offY = 4;
    int m_pressedOffX = 1, m_pressedOffY = 5;
    bool m_hover = false;
    std::array<const QImage*, kSlotCount> m_slots{};
    bool m_checked = false, m_pressed = false, m_mark = false;
    bool m_drawCaption = false;
    bool m_disabledLook = false;
    QString m_captionFace = QStringLiteral("Microsoft Sans Serif");
    int m_captionHeight = 14;
    bool m_captionLeft = false;

    // A Windows mouse capture, emulated: the button "holds" the
    // pointer from the first move over it until the pointer leaves. Leaving
    // while the mouse button is down cancels the press, as losing the capture
    // did there; the press does not come back when the pointer returns.
    bool m_capture = false;
    bool m_pressCancelled = false;

    std::array<std::unique_ptr<QImage>, 4> m_owned; // LoadBitmaps pictures
    QImage m_face; // what the button shows; kept when the chosen slot is empty
};
