/*
 * Rescales windows that were laid out in fixed pixels for a 13-pixel line height, so that they fit
 * the font and the screen of the running machine. DesignScale compares the line height of a
 * widget's font with that design height. FitDesignLayout collects the children placed by
 * coordinates and stores each child's first-seen geometry as a dynamic property. It then chooses
 * one horizontal and one vertical factor large enough for every label, button, edit and combo box,
 * scales all children by them and fixes the form's size. SizeToScreen and CentreOnScreen size and
 * place top-level windows inside the screen's available area, allowing room for the frame.
 * TElidingLabel paints its text cut short at the right to fit its current width.
 */
#include "platform/ui/DesktopLayout.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The line height of an 8-point Tahoma at 96 dots per inch.
constexpr double DesignLineHeight = 13.0;
// No layout needs to grow more than this; a text that asks for more is cut
// rather than letting the window leave the screen.
constexpr double MaxScale = 3.0;

// Dynamic property name under which each child's design rectangle is kept; layout code reads it,
// and only SetDesignGeometry replaces it.
const char *const kDesignGeometry = "quillonDesignGeometry";

QRect designGeometry(QWidget *widget)
{
    const QVariant stored = widget->property(kDesignGeometry);
    if (stored.isValid())
        return stored.toRect();
    widget->setProperty(kDesignGeometry, widget->geometry());
    return widget->geometry();
}

// Children placed by coordinates: direct children of the form, and of plain
// panels and group boxes that have no layout of their own. Widgets with
// inner parts (edits, combo boxes) place those parts themselves.
void collectPlaced(QWidget *parent, QList<QWidget *> &placed)
{
    // A parent with a layout places its own children, so neither the parent's children nor
    // anything below them is collected.
    if (parent->layout())
        return;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow())
            continue;
        placed.append(child);
        // The meta-objects are compared exactly, so only a plain QWidget, QFrame or QGroupBox is
        // searched further; a subclass is placed as a whole, and its inner children are left
        // alone.
        const QMetaObject *meta = child->metaObject();
        if (meta == &QWidget::staticMetaObject || meta == &QFrame::staticMetaObject
            || meta == &QGroupBox::staticMetaObject)
            collectPlaced(child, placed);
    }
}

QRect scaled(const QRect &r, double sx, double sy)
{
    const int left = int(std::lround(r.left() * sx));
    const int top = int(std::lround(r.top() * sy));
    const int right = int(std::lround((r.left() + r.width()) * sx));
    const int bottom = int(std::lround((r.top() + r.height()) * sy));
    return QRect(left, top, right - left, bottom - top);
}

QMargins estimatedFrame(const QWidget *window)
{
    // Known once the window manager has framed the window; before that, the
    // style's title bar and a thin border stand in for it.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // The frame differs from the client area only once the window manager has decorated a visible
    // window; until then the estimate below is used.
    if (window->isVisible() && frame != client)
        return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                        frame.bottom() - client.bottom());
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return QMargins(4, title + 4, 4, 4);
}

} // namespace

double DesignScale(const QWidget *widget)
{
    // For example, a line height of 19.5 gives 1.5. A font smaller than the design is clamped to
    // 1, so layouts never shrink, and nothing grows beyond 3.
    return std::clamp(QFontMetricsF(widget->font()).height() / DesignLineHeight, 1.0, MaxScale);
}

int DesignPixels(const QWidget *widget, int pixels)
{
    // For example, 100 design pixels at a scale of 1.5 give 150.
    return int(std::lround(pixels * DesignScale(widget)));
}

void SetDesignGeometry(QWidget *widget, const QRect &design)
{
    // The stored rectangle is what the next FitDesignLayout scales from; until that call the
    // widget sits at unscaled design coordinates.
    widget->setProperty(kDesignGeometry, design);
    widget->setGeometry(design);
}

void FitDesignLayout(QWidget *form, QSize designClient)
{
    QList<QWidget *> placed;
    collectPlaced(form, placed);
    // Widths grow only when some text would not fit, whereas heights start at the font's scale
    // because they follow the line height.
    double sx = 1.0;
    double sy = DesignScale(form);
    for (QWidget *widget : std::as_const(placed)) {
        const QRect design = designGeometry(widget);
        // A zero-sized design rectangle is skipped because it would be a divisor below.
        if (design.width() <= 0 || design.height() <= 0)
            continue;
        const auto *label = qobject_cast<QLabel *>(widget);
        if (label && label->wordWrap()) {
            // A wrapped label keeps its design width and asks how tall it must be at that width; a
            // label designed at 100x13 that needs 39 pixels gives sy = 3.
            sy = std::max(sy, double(label->heightForWidth(design.width())) / design.height());
        } else if (label || qobject_cast<QAbstractButton *>(widget)) {
            const QSize hint = widget->sizeHint();
            // A label or button whose hint is 150 wide against a design width of 100 raises sx to
            // 1.5.
            sx = std::max(sx, double(hint.width()) / design.width());
            sy = std::max(sy, double(hint.height()) / design.height());
        } else if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QComboBox *>(widget)) {
            // Only the height of an edit or combo box counts; their width never raises sx.
            sy = std::max(sy, double(widget->sizeHint().height()) / design.height());
        }
    }
    // Text that would need more than the cap is cut off, so the window stays on the screen.
    sx = std::min(sx, MaxScale);
    sy = std::min(sy, MaxScale);
    // Every child is scaled by the same two factors, which keeps their arrangement relative to one
    // another.
    for (QWidget *widget : std::as_const(placed))
        widget->setGeometry(scaled(designGeometry(widget), sx, sy));
    // The form is fixed at the design client size scaled by the same factors, so the user cannot
    // resize it.
    form->setFixedSize(scaled(QRect(QPoint(0, 0), designClient), sx, sy).size());
}

void SizeToScreen(QWidget *window, QSize designClient)
{
    // Only the font scale applies here, equally on both axes: a design of 400x300 at 1.25 gives
    // 500x375.
    QSize size = scaled(QRect(QPoint(0, 0), designClient), DesignScale(window), DesignScale(window)).size();
    if (const QScreen *screen = window->screen()) {
        const QMargins frame = estimatedFrame(window);
        // The frame margins are removed from the available area, so that the client size plus its
        // frame fits.
        const QSize room = screen->availableGeometry().size().shrunkBy(frame);
        size = size.boundedTo(room);
    }
    window->resize(size);
}

void CentreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = estimatedFrame(window);
    QRect outer = window->geometry().marginsAdded(frame);
    outer.moveCenter(available.center());
    // After centring, the frame is pushed right and down if it overhangs the left or top edge,
    // which keeps the title bar on the screen; an oversized window may then overhang the right or
    // bottom edge.
    outer.moveLeft(std::max(outer.left(), available.left()));
    outer.moveTop(std::max(outer.top(), available.top()));
    // A window's position is that of its frame.
    window->move(outer.topLeft());
}

TElidingLabel::TElidingLabel(QWidget *parent) : QLabel(parent)
{
    // The horizontal policy Ignored lets a layout give the label any width, including less than
    // its text needs.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize TElidingLabel::minimumSizeHint() const
{
    // A zero minimum width lets layouts shrink the label freely, while the height still comes from
    // QLabel.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QString TElidingLabel::ShownText() const
{
    // The text is elided against the contents rectangle, which is the area inside the frame and
    // margins.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The style draws the text using the label's alignment, enabled state and foreground role.
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}
