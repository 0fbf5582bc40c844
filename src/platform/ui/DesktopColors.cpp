/*
 * Measures how readable one colour is on another with the WCAG 2 contrast ratio, and uses it to
 * pick a visible even-row tint and a text colour that reads on its background.
 */
#include "platform/ui/DesktopColors.h"

#include <cmath>

namespace {

double channel(double c)
{
    // Turns an sRGB channel in 0..1 into linear light, which luminance needs before weighting.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor blend(const QColor &a, const QColor &b, double share)
{
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    // Mixes the stored sRGB values directly, without converting them to linear light first.
    return QColor::fromRgbF(float(x.redF() * (1 - share) + y.redF() * share),
                            float(x.greenF() * (1 - share) + y.greenF() * share),
                            float(x.blueF() * (1 - share) + y.blueF() * share));
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 offsets keep the ratio finite on pure black; for white on black this gives 1.05 /
    // 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor EvenRowTint(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor alternate = palette.color(QPalette::AlternateBase);
    // A ratio at or below 1.02 counts as no visible difference, so 12% of Highlight is mixed into
    // Base instead.
    if (alternate.isValid() && ContrastRatio(base, alternate) > 1.02)
        return alternate;
    return blend(base, palette.color(QPalette::Highlight), 0.12);
}

QColor ReadableTextColor(const QColor &preferred, const QColor &background, double minimum)
{
    if (ContrastRatio(preferred, background) >= minimum)
        return preferred;
    // Move towards white on a dark background and towards black on a light
    // one, in small steps, so the colour keeps as much of its hue as it can.
    const QColor target = ContrastRatio(Qt::white, background) > ContrastRatio(Qt::black, background)
                              ? QColor(Qt::white)
                              : QColor(Qt::black);
    // Moves towards the target in steps of 5%; step 20 is the target itself.
    for (int step = 1; step <= 20; ++step) {
        const QColor candidate = blend(preferred, target, step / 20.0);
        if (ContrastRatio(candidate, background) >= minimum)
            return candidate;
    }
    return target;
}
