#pragma once

#include <QLabel>
#include <QRect>
#include <QSize>

class QWidget;

// The windows were laid out in pixels for an 8-point Tahoma at 96 dots per
// inch. These helpers make such a layout fit the fonts and the screen of the
// machine it runs on.

// How much larger than the design font the widget's font is (at least 1).
double DesignScale(const QWidget *widget);

// A length of the design, scaled with the widget's font.
int DesignPixels(const QWidget *widget, int pixels);

// For forms whose children are placed by coordinates: scales every child
// (and the children of plain panels and group boxes) from its design
// geometry so that each label and button shows its whole text, and fixes the
// form at the design client size scaled the same way. Call it again after
// texts change; the design geometry is remembered, so the scaling does not
// add up.
void FitDesignLayout(QWidget *form, QSize designClient);

// Moves a child to a new place in design coordinates (FitDesignLayout scales
// it).
void SetDesignGeometry(QWidget *widget, const QRect &design);

// Sizes a top-level window to its design client size, scaled with its font,
// but never larger than the available area of its screen minus room for the
// window frame.
void SizeToScreen(QWidget *window, QSize designClient);

// Centres a top-level window on the available area of its screen, keeping its
// frame's top-left corner on that area.
void CentreOnScreen(QWidget *window);

// A label that shortens its text with an ellipsis when it gets less room than
// the text needs, instead of cutting it off. text() keeps the whole text.
class TElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TElidingLabel(QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as it is painted at the current width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
