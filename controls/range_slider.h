#pragma once
// The two-thumb slider: a selection [left, right] inside [min, max] of real
// numbers, dragged by either thumb or by the bar between them. The client's
// form (backup dialog) steps a clicked thumb outward and takes the arrow
// keys; the player's form (AVI export) reports every move while dragging and
// every release, and ignores keys. Changes are reported with rangeChanged
// (and, in the player's form, rangeChanging while a drag moves) carrying a
// code: 0 left changed, 1 right changed, 2 both or the bar.
#include <QRect>
#include <QWidget>

class CRangeSlider : public QWidget {
    Q_OBJECT
public:
    enum Variant { kClient, kPlayer };
    enum Code { kLeftChanged = 0, kRightChanged = 1, kBothChanged = 2 };
    enum Part { kNoPart = -1, kLeftThumb = 0, kRightThumb = 1, kBar = 2 };

    explicit CRangeSlider(QWidget* parent = nullptr, Variant variant = kClient);

    Variant GetVariant() const { return m_variant; }

    // The smaller value becomes min, the larger max.
    void SetMinMax(double a, double b);
    // Taken as given, then brought inside the limits.
    void SetRange(double left, double right);
    // When >= 0 a drag that would widen the selection beyond it keeps the
    // selection exactly this wide; -1 for none.
    void SetFixedRange(double width) { m_fixed = width; }
    void SetInverted(bool inverted) { m_inverted = inverted; }

    double GetMin() const { return m_inverted ? -m_max : m_min; }
    double GetMax() const { return m_inverted ? -m_min : m_max; }
    double GetLeft() const { return m_inverted ? -m_right : m_left; }
    double GetRight() const { return m_inverted ? -m_left : m_right; }

    // Pixel geometry of the last paint (tests and the dialog that places
    // the control read them).
    int ThumbWidth() const { return m_thumb; }
    int TrackLength() const { return m_track; }
    QRect LeftThumbRect() const { return m_leftRect; }
    QRect RightThumbRect() const { return m_rightRect; }
    bool IsTracking() const { return m_tracking; }

signals:
    void rangeChanged(int code, int part);
    void rangeChanging(int code, int part);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void resizeEvent(QResizeEvent*) override { layoutParts(); }

private:
    void normalize();
    // Thumb width, track and thumb rectangles from the current values; false
    // when there is no track or no range to place the thumbs on.
    bool layoutParts();
    QRect barRect() const;
    void notifyChanged(int code, int part = 0) { emit rangeChanged(code, part); }

    Variant m_variant;
    double m_min = 0.0, m_max = 1.0;
    double m_left = 0.0, m_right = 1.0;
    double m_fixed = -1.0;
    bool m_inverted = false;
    int m_thumb = 10;
    int m_track = 0;
    int m_x1 = 0, m_x2 = 0;
    bool m_tracking = false;
    int m_part = kNoPart;
    bool m_moved = false;
    QPoint m_pressOffset;
    QRect m_leftRect, m_rightRect;
};
