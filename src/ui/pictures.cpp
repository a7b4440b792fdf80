/*
 * Paints every picture of the console in code with QPainter: the side menu's page icons, device
 * and caption tabs, action buttons, drive bays in their states, the enclosure, the event log
 * sheet, the fan and the window icons. Each public function makes a transparent pixmap through
 * BlankCanvas at the logical size times the device pixel ratio, turns on smoothing, and paints
 * with private helpers in logical coordinates. Page icons and drive bays are chosen from the
 * tables kPageLooks and kDriveLooks, indexed by enum value, so each table's order must follow its
 * enum; LookOf asserts that it does. Text is fitted by FittedFont, which steps the pixel size down
 * until the text fits its box.
 */
#include "ui/pictures.hpp"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTransform>

#include <QtMath>

#include <array>
#include <cstddef>
#include <optional>

namespace raid::ui {
namespace {

// Side menu: symbols and captions on the dark side bar.
constexpr QColor kMenuWhite{255, 255, 255};
// The ink of a selected menu entry; PageIconPixmap uses kMenuWhite for every other entry.
constexpr QColor kMenuYellow{245, 197, 24};
// A faint translucent fill (alpha 22 of 255) behind a selected entry, with a half-transparent
// yellow edge.
constexpr QColor kMenuHighlightFill{255, 255, 255, 22};
constexpr QColor kMenuHighlightEdge{245, 197, 24, 110};

// Device tabs.
constexpr QColor kTabWhiteTop{247, 249, 251};
// These tab colours are also used for the action buttons, so a button and a tab in the same
// highlight look alike.
constexpr QColor kTabWhiteBottom{211, 218, 225};
constexpr QColor kTabWhiteEdge{150, 162, 175};
constexpr QColor kTabWhiteText{43, 58, 74};
constexpr QColor kTabYellowTop{255, 226, 122};
constexpr QColor kTabYellowBottom{245, 197, 24};
constexpr QColor kTabYellowEdge{190, 146, 0};
constexpr QColor kTabYellowText{40, 34, 10};

// Enclosure metal: the dark body, the light drive trays and their details.
constexpr QColor kBodyTop{80, 92, 105};
// The enclosure body and the bay frame both fade from kBodyTop down to kBodyBottom (BodyShade).
constexpr QColor kBodyBottom{42, 50, 59};
constexpr QColor kBodyEdge{26, 32, 39};
constexpr QColor kTrayLight{232, 236, 240};
constexpr QColor kTrayShade{196, 204, 212};
constexpr QColor kTrayEdge{128, 139, 150};
constexpr QColor kTrayDetail{138, 149, 160};
constexpr QColor kSlotTop{10, 13, 16};
constexpr QColor kSlotBottom{30, 36, 43};
constexpr QColor kSlotRail{52, 61, 70};
constexpr QColor kHandleTop{186, 194, 203};
constexpr QColor kHandleBottom{150, 160, 171};

// Drive state colours: LEDs and the marks on the trays.
constexpr QColor kLedOff{58, 65, 72};
// One LED colour per drive state, assigned in kDriveLooks; kLedOff belongs to the empty bay.
constexpr QColor kLedGreen{56, 209, 96};
constexpr QColor kLedAmber{255, 176, 32};
constexpr QColor kLedRed{255, 59, 48};
constexpr QColor kLedBlue{63, 169, 255};
constexpr QColor kMarkGreen{40, 158, 79};
constexpr QColor kMarkAmber{240, 160, 32};
constexpr QColor kMarkRed{214, 48, 49};
constexpr QColor kMarkBlue{37, 119, 214};
constexpr QColor kMarkInk{255, 255, 255};
// Dark ink for the exclamation mark, because white would not read on the amber triangle.
constexpr QColor kMarkAmberInk{58, 40, 0};
// Drawn slightly below the marks and the log sheet as a soft drop shadow.
constexpr QColor kShadow{0, 0, 0, 60};

// Event log sheet.
constexpr QColor kPaperTop{255, 255, 255};
constexpr QColor kPaperBottom{236, 241, 246};
constexpr QColor kPaperEdge{118, 131, 145};
constexpr QColor kPaperFold{209, 217, 225};
constexpr QColor kPaperTitle{37, 119, 214};
constexpr QColor kPaperLine{146, 157, 168};
constexpr QColor kLogBulletGrey{120, 134, 150};

// Fan.
constexpr QColor kFanRing{74, 106, 138};
constexpr QColor kFanFace{232, 241, 250};
constexpr QColor kFanBlade{47, 127, 216};
constexpr QColor kFanHub{31, 79, 138};

// Text sizes in logical pixels; a text that does not fit its box is set smaller.
constexpr int kCaptionPixelSize = 13;
// Each is the starting size for FittedFont, which then steps down one pixel at a time.
constexpr int kTabPixelSize = 14;
constexpr int kEnclosureLabelPixelSize = 10;
// The floor of the shrinking: a text that does not fit even at 6 pixels is drawn at 6 pixels
// anyway.
constexpr int kSmallestPixelSize = 6;

// The page symbols are drawn on a 24 x 24 grid, scaled to their place in the picture.
constexpr qreal kGlyphGrid = 24.0;
// Given in grid units, so it scales with the glyph: in the 28-pixel glyph box the scale is 28 /
// 24, and a 2-unit stroke is about 2.33 logical pixels wide.
constexpr qreal kGlyphStroke = 2.0;
// Centred at x = 50, the same middle as the caption box, which runs from 2 to 98.
constexpr QRectF kPageGlyphRect{36.0, 3.0, 28.0, 28.0};
constexpr QRectF kPageCaptionRect{2.0, 31.0, 96.0, 17.0};
constexpr QRectF kPageHighlightRect{1.0, 1.0, 98.0, 48.0};
// A narrow yellow bar along the left edge, inside the highlight box.
constexpr QRectF kPageHighlightBar{2.5, 12.0, 3.0, 26.0};
constexpr qreal kPageHighlightRadius = 8.0;

// Device tab: rounded top corners, square bottom edge where it meets the page.
constexpr qreal kTabRadius = 7.0;
// The bay-outline symbol before the tab's text, with a 5 pixel gap between the two.
constexpr QSizeF kTabGlyphSize{14.0, 12.0};
constexpr qreal kTabGlyphGap = 5.0;

// Drive bay layout: the bay frame, the tray (or empty slot) inside, the LED below it.
constexpr QRectF kBayFrame{0.5, 0.5, 69.0, 109.0};
constexpr qreal kBayRadius = 7.0;
constexpr QRectF kBayTray{5.0, 5.0, 60.0, 88.0};
constexpr qreal kBayTrayRadius = 4.0;
// Centred under the tray: 0.5 + 69 / 2 = 35 across, below the tray, which ends at 5 + 88 = 93.
constexpr QPointF kBayLed{35.0, 101.5};
constexpr qreal kBayLedRadius = 3.5;
constexpr std::array<qreal, 3> kBayGrilleRows{12.0, 17.5, 23.0};
constexpr qreal kBayGrilleLeft = 15.0;
constexpr qreal kBayGrilleRight = 55.0;
// The centre of the tray: x = 5 + 60 / 2 = 35, y = 5 + 88 / 2 = 49.
constexpr QPointF kBayMark{35.0, 49.0};
constexpr qreal kBayMarkRadius = 14.0;
// Centred on x = 35 as well (12 + 46 / 2), near the bottom of the tray.
constexpr QRectF kBayHandle{12.0, 72.0, 46.0, 14.0};

// Enclosure layout: a front panel with the power light and the label, then two trays stacked.
constexpr QRectF kEnclosureBody{1.0, 2.0, 148.0, 53.0};
constexpr qreal kEnclosureRadius = 8.0;
constexpr QPointF kEnclosurePower{22.0, 20.0};
constexpr QRectF kEnclosureLabel{5.0, 32.0, 34.0, 14.0};
// Two trays of the same size stacked on the right of the front panel, at y 8 to 27 and 30 to 49,
// with a 3-unit gap.
constexpr std::array<QRectF, 2> kEnclosureTrays{QRectF{42.0, 8.0, 101.0, 19.0},
                                                QRectF{42.0, 30.0, 101.0, 19.0}};
constexpr std::array<QRectF, 2> kEnclosureFeet{QRectF{12.0, 55.0, 18.0, 3.5},
                                               QRectF{120.0, 55.0, 18.0, 3.5}};
// Drawn on the front panel at a size fitted into kEnclosureLabel.
constexpr const char16_t* kEnclosureLabelText = u"RAID";

// Window icon: the enclosure on a 64 x 64 grid; the grille is left out below 32 pixels.
constexpr std::array<int, 5> kWindowIconSizes{16, 32, 48, 64, 128};
constexpr qreal kIconGrid = 64.0;
constexpr int kIconDetailSize = 32;

// The pixmap gets size * dpr device pixels, and the ratio is stored on it so the painter works in
// logical units: 100 x 50 at ratio 2 gives 200 x 100 pixels. The transparent fill lets the
// background show around rounded shapes.
QPixmap BlankCanvas(QSize size, qreal dpr) {
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Antialiasing for edges, text and scaled pixmaps, applied before anything is painted on each
// canvas.
void PrepareSmooth(QPainter& painter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
}

// The application font at the given pixel size, made smaller until the text fits the box.
QFont FittedFont(const QString& text, QSizeF box, int pixel_size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setWeight(weight);
    // Stops at the first size that fits: a caption too wide at 13 pixels tries 12, then 11, and so
    // on. If no size fits, the loop ends with 6 pixels set last, and that size is returned.
    for (int size = pixel_size; size >= kSmallestPixelSize; --size) {
        font.setPixelSize(size);
        const QFontMetricsF metrics(font);
        // Both the width of the text and the height of a line must fit inside the box.
        if (metrics.horizontalAdvance(text) <= box.width() && metrics.height() <= box.height()) {
            break;
        }
    }
    return font;
}

// Round caps and joins keep the ends and corners of the thin glyph strokes soft.
QPen StrokePen(const QColor& color, qreal width) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Angles run counter-clockwise from the positive x axis; y is negated because screen y grows
// downward. At 90 degrees and radius 7 from (12, 14.8) the point is (12, 7.8), straight above.
QPointF Polar(QPointF centre, qreal radius, qreal degrees) {
    const qreal radians = qDegreesToRadians(degrees);
    return centre + QPointF(radius * qCos(radians), -radius * qSin(radians));
}

// Maps the glyph grid onto a rectangle of the picture.
void MapGrid(QPainter& painter, const QRectF& target, qreal grid) {
    // Translates first and then scales, so the offset stays in picture units while glyph
    // coordinates 0 to 24 stretch across the target. The other order would scale the offset as
    // well.
    painter.translate(target.topLeft());
    painter.scale(target.width() / grid, target.height() / grid);
}

// ---- Page symbols, on the 24 x 24 grid ----

void PaintStatusGlyph(QPainter& painter, const QColor& color) {
    // A dial with its needle.
    constexpr QPointF kCentre{12.0, 14.8};
    constexpr qreal kRadius = 10.0;
    const QRectF dial(kCentre.x() - kRadius, kCentre.y() - kRadius, 2 * kRadius, 2 * kRadius);
    QPainterPath arc;
    // Moving to the arc's start first keeps the path from beginning with a straight line from the
    // origin.
    arc.arcMoveTo(dial, 210.0);
    // A negative sweep goes clockwise: from 210 degrees to -30 degrees, which leaves the dial open
    // at the bottom. The ticks at 150, 90 and 30 degrees and the needle at 55 fall inside the
    // drawn arc.
    arc.arcTo(dial, 210.0, -240.0);
    painter.setPen(StrokePen(color, kGlyphStroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arc);
    painter.setPen(StrokePen(color, 1.5));
    for (const qreal degrees : {150.0, 90.0, 30.0}) {
        painter.drawLine(Polar(kCentre, 6.2, degrees), Polar(kCentre, 7.6, degrees));
    }
    painter.setPen(StrokePen(color, kGlyphStroke));
    painter.drawLine(kCentre, Polar(kCentre, 7.0, 55.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(kCentre, 2.2, 2.2);
}

void PaintSetupGlyph(QPainter& painter, const QColor& color) {
    // A gear outline round its axle.
    constexpr QPointF kCentre{12.0, 12.0};
    // Each tooth takes 45 degrees: a root point, two tip points and another root point. The tip
    // half-width of 8 degrees against the root's 13 makes the teeth narrow toward the tip.
    constexpr int kTeeth = 8;
    constexpr qreal kOuter = 10.4;
    constexpr qreal kInner = 7.4;
    constexpr qreal kTipHalf = 8.0;
    constexpr qreal kRootHalf = 13.0;
    constexpr qreal kAxle = 3.0;
    QPolygonF outline;
    // The loop runs to kTeeth inclusive, so tooth 8 at 360 degrees repeats tooth 0 and the outline
    // comes back to its start.
    for (int tooth = 0; tooth <= kTeeth; ++tooth) {
        const qreal angle = tooth * 360.0 / kTeeth;
        outline << Polar(kCentre, kInner, angle - kRootHalf)
                << Polar(kCentre, kOuter, angle - kTipHalf)
                << Polar(kCentre, kOuter, angle + kTipHalf)
                << Polar(kCentre, kInner, angle + kRootHalf);
    }
    painter.setPen(StrokePen(color, kGlyphStroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(outline);
    painter.drawEllipse(kCentre, kAxle, kAxle);
}

void PaintFirmwareGlyph(QPainter& painter, const QColor& color) {
    // A chip with pins on all four sides and an upward arrow: new firmware going in.
    painter.setPen(StrokePen(color, kGlyphStroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(5.0, 5.0, 14.0, 14.0), 2.0, 2.0);
    // Three pins per side at 9, 12 and 15, reaching from the chip's edge (5 or 19) out to about 2
    // or 22.
    for (const qreal along : {9.0, 12.0, 15.0}) {
        painter.drawLine(QPointF(along, 1.8), QPointF(along, 4.0));
        painter.drawLine(QPointF(along, 20.0), QPointF(along, 22.2));
        painter.drawLine(QPointF(1.8, along), QPointF(4.0, along));
        painter.drawLine(QPointF(20.0, along), QPointF(22.2, along));
    }
    // The shaft and the head of an upward arrow inside the chip.
    painter.drawLine(QPointF(12.0, 15.5), QPointF(12.0, 8.8));
    painter.drawPolyline(QPolygonF{QPointF(9.2, 11.4), QPointF(12.0, 8.6), QPointF(14.8, 11.4)});
}

void PaintEmailGlyph(QPainter& painter, const QColor& color) {
    // An envelope.
    painter.setPen(StrokePen(color, kGlyphStroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(2.0, 5.0, 20.0, 14.5), 2.0, 2.0);
    painter.drawPolyline(QPolygonF{QPointF(3.0, 6.5), QPointF(12.0, 13.0), QPointF(21.0, 6.5)});
}

void PaintSmartGlyph(QPainter& painter, const QColor& color) {
    // A hard disk with its platter, and a pulse line below: the drive's health.
    painter.setPen(StrokePen(color, kGlyphStroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(4.5, 1.5, 15.0, 21.0), 2.5, 2.5);
    painter.drawEllipse(QPointF(12.0, 9.0), 4.6, 4.6);
    painter.setPen(StrokePen(color, 1.5));
    painter.drawPolyline(QPolygonF{QPointF(7.0, 18.5), QPointF(9.5, 18.5), QPointF(11.0, 16.3),
                                   QPointF(12.8, 20.0), QPointF(14.2, 18.5), QPointF(17.0, 18.5)});
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(12.0, 9.0), 1.2, 1.2);
}

void PaintAboutGlyph(QPainter& painter, const QColor& color) {
    // The letter i in a circle.
    painter.setPen(StrokePen(color, kGlyphStroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(12.0, 12.0), 10.0, 10.0);
    painter.setPen(StrokePen(color, 2.4));
    painter.drawLine(QPointF(12.0, 11.0), QPointF(12.0, 17.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(12.0, 7.2), 1.5, 1.5);
}

using GlyphPainter = void (*)(QPainter&, const QColor&);

// Ties a menu entry to its caption and to the function that paints its symbol.
struct PageLook {
    PageIcon icon;
    const char16_t* caption;
    GlyphPainter glyph;
};

// In the order of PageIcon.
constexpr std::array kPageLooks{
    PageLook{PageIcon::kStatus, u"Status", PaintStatusGlyph},
    PageLook{PageIcon::kSetup, u"Setup", PaintSetupGlyph},
    PageLook{PageIcon::kFirmware, u"Firmware", PaintFirmwareGlyph},
    PageLook{PageIcon::kEmail, u"E-Mail", PaintEmailGlyph},
    PageLook{PageIcon::kSmart, u"SMART", PaintSmartGlyph},
    PageLook{PageIcon::kAbout, u"About", PaintAboutGlyph},
};

// at() throws std::out_of_range for a value past the end of the table. The assertion checks, in
// debug builds, that the entry found is the one for this enum value, which holds only while
// kPageLooks follows the order of PageIcon.
const PageLook& LookOf(PageIcon icon) {
    const PageLook& look = kPageLooks.at(static_cast<std::size_t>(icon));
    Q_ASSERT(look.icon == icon);
    return look;
}

// ---- Enclosure parts ----

// A small enclosure outline for the device tabs: two stacked bays, each with its light.
void PaintTabGlyph(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(StrokePen(color, 1.3));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 1.3 pen width, so the stroke stays inside the box.
    painter.drawRoundedRect(box.adjusted(0.65, 0.65, -0.65, -0.65), 2.0, 2.0);
    const qreal middle = box.center().y();
    painter.drawLine(QPointF(box.left() + 0.65, middle), QPointF(box.right() - 0.65, middle));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // One light for each half of the outline, a quarter of the height in from each end: with a
    // 12-unit box, 3.3 below the top and 3.3 above the bottom.
    const qreal led_x = box.right() - 3.6;
    const qreal quarter = box.height() / 4.0;
    painter.drawEllipse(QPointF(led_x, box.top() + quarter + 0.3), 1.1, 1.1);
    painter.drawEllipse(QPointF(led_x, box.bottom() - quarter - 0.3), 1.1, 1.1);
}

// A lit LED first gets a halo of 2.4 times its radius that fades from alpha 150 to fully
// transparent. The body is always drawn, brighter at its highlight and darker at its rim when lit.
void PaintLed(QPainter& painter, QPointF centre, qreal radius, const QColor& color, bool lit) {
    painter.setPen(Qt::NoPen);
    if (lit) {
        const qreal glow_radius = radius * 2.4;
        QRadialGradient glow(centre, glow_radius);
        QColor inner = color;
        inner.setAlpha(150);
        QColor outer = color;
        outer.setAlpha(0);
        glow.setColorAt(0.0, inner);
        glow.setColorAt(1.0, outer);
        painter.setBrush(glow);
        painter.drawEllipse(centre, glow_radius, glow_radius);
    }
    // The gradient's centre is moved up and to the left of the LED, so the bright spot reads as a
    // reflection.
    QRadialGradient body(centre - QPointF(radius * 0.35, radius * 0.35), radius * 1.3);
    body.setColorAt(0.0, lit ? color.lighter(160) : color.lighter(130));
    body.setColorAt(0.6, color);
    body.setColorAt(1.0, color.darker(lit ? 130 : 150));
    painter.setBrush(body);
    painter.setPen(QPen(QColor(0, 0, 0, 110), 0.8));
    painter.drawEllipse(centre, radius, radius);
}

// A brushed-metal face: light at the edges, a shade across the middle.
QLinearGradient MetalFace(const QRectF& face) {
    // Runs across the face from left to right, so both side edges are light and the middle is
    // shaded.
    QLinearGradient gradient(face.topLeft(), face.topRight());
    gradient.setColorAt(0.0, kTrayLight);
    gradient.setColorAt(0.5, kTrayShade);
    gradient.setColorAt(1.0, kTrayLight);
    return gradient;
}

QLinearGradient BodyShade(const QRectF& body) {
    QLinearGradient gradient(body.topLeft(), body.bottomLeft());
    gradient.setColorAt(0.0, kBodyTop);
    gradient.setColorAt(1.0, kBodyBottom);
    return gradient;
}

// ---- Drive state marks, centred on the tray ----

void PaintMarkShadow(QPainter& painter, const QPainterPath& shape) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(kShadow);
    // The same shape, moved 1.2 units down, in translucent black behind the mark.
    painter.drawPath(shape.translated(0.0, 1.2));
}

void PaintCircleMark(QPainter& painter, QPointF centre, const QColor& color) {
    QPainterPath disc;
    // The disc under the check and the rebuild arrows, with a radius of 14 around the tray centre.
    disc.addEllipse(centre, kBayMarkRadius, kBayMarkRadius);
    PaintMarkShadow(painter, disc);
    painter.setPen(QPen(color.darker(125), 1.0));
    painter.setBrush(color);
    painter.drawPath(disc);
}

void PaintInServiceMark(QPainter& painter, QPointF centre) {
    // Green disc with a check.
    PaintCircleMark(painter, centre, kMarkGreen);
    painter.setPen(StrokePen(kMarkInk, 3.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF{centre + QPointF(-6.5, 0.5), centre + QPointF(-2.0, 5.0),
                                   centre + QPointF(6.5, -4.5)});
}

void PaintInsertedMark(QPainter& painter, QPointF centre) {
    // Amber warning triangle with an exclamation mark.
    QPainterPath triangle;
    // The last point repeats the first, so the triangle is closed. It runs from 14 above the
    // centre to 11.5 below it, and a wide round pen softens its corners.
    triangle.addPolygon(QPolygonF{centre + QPointF(0.0, -14.0), centre + QPointF(14.5, 11.5),
                                  centre + QPointF(-14.5, 11.5), centre + QPointF(0.0, -14.0)});
    PaintMarkShadow(painter, triangle);
    painter.setPen(StrokePen(kMarkAmber, 3.5));
    painter.setBrush(kMarkAmber);
    painter.drawPath(triangle);
    painter.setPen(StrokePen(kMarkAmberInk, 3.2));
    painter.drawLine(centre + QPointF(0.0, -5.5), centre + QPointF(0.0, 3.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kMarkAmberInk);
    painter.drawEllipse(centre + QPointF(0.0, 7.8), 1.9, 1.9);
}

void PaintFailedMark(QPainter& painter, QPointF centre) {
    // Red octagon with a cross.
    constexpr int kCorners = 8;
    QPolygonF octagon;
    // Nine points, the last repeating the first. Starting at 22.5 degrees puts the flat sides at
    // the top, bottom and sides; the radius of 15 makes it a little larger than the discs.
    for (int corner = 0; corner <= kCorners; ++corner) {
        octagon << Polar(centre, kBayMarkRadius + 1.0, 22.5 + corner * 360.0 / kCorners);
    }
    QPainterPath shape;
    shape.addPolygon(octagon);
    PaintMarkShadow(painter, shape);
    painter.setPen(StrokePen(kMarkRed.darker(125), 1.0));
    painter.setBrush(kMarkRed);
    painter.drawPath(shape);
    painter.setPen(StrokePen(kMarkInk, 3.2));
    constexpr qreal kArm = 5.5;
    painter.drawLine(centre + QPointF(-kArm, -kArm), centre + QPointF(kArm, kArm));
    painter.drawLine(centre + QPointF(-kArm, kArm), centre + QPointF(kArm, -kArm));
}

// An arc around the centre, running counter-clockwise from start for sweep degrees, with an
// arrowhead at its end.
void PaintArrowArc(QPainter& painter, QPointF centre, qreal radius, qreal start, qreal sweep) {
    constexpr qreal kHeadLength = 4.2;
    constexpr qreal kHeadHalfWidth = 3.6;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(box, start);
    // The stroke ends 12 degrees before the full sweep; the arrowhead is placed 2 degrees further
    // back, at sweep - 14, so it overlaps the end of the line.
    arc.arcTo(box, start, sweep - 12.0);
    painter.setPen(StrokePen(kMarkInk, 2.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arc);

    const qreal end = qDegreesToRadians(start + sweep - 14.0);
    const QPointF base = Polar(centre, radius, start + sweep - 14.0);
    // The tangent of the Polar point (cos, -sin) as the angle grows, i.e. the direction of travel
    // counter-clockwise on screen; across is that direction turned 90 degrees.
    const QPointF along(-qSin(end), -qCos(end));  // direction of travel, counter-clockwise
    const QPointF across(-along.y(), along.x());
    painter.setPen(Qt::NoPen);
    painter.setBrush(kMarkInk);
    // The tip lies 4.2 ahead of the base point, and the back corners 3.6 to each side of it.
    painter.drawPolygon(QPolygonF{base + along * kHeadLength, base + across * kHeadHalfWidth,
                                  base - across * kHeadHalfWidth});
}

void PaintRebuildingMark(QPainter& painter, QPointF centre) {
    // Blue disc with two arrows chasing each other round: the drive is being rewritten.
    PaintCircleMark(painter, centre, kMarkBlue);
    constexpr qreal kArcRadius = 7.2;
    // Two 150-degree arcs started 180 degrees apart leave two 30-degree gaps, one before each
    // arrowhead.
    PaintArrowArc(painter, centre, kArcRadius, 20.0, 150.0);
    PaintArrowArc(painter, centre, kArcRadius, 200.0, 150.0);
}

using MarkPainter = void (*)(QPainter&, QPointF);

// For each drive state: whether a tray is drawn or the slot is empty, the LED colour, and the mark
// painted on the tray, or nullptr for none.
struct DriveLook {
    DrivePicture state;
    bool has_tray;
    QColor led;
    MarkPainter mark;
};

// In the order of DrivePicture.
constexpr std::array kDriveLooks{
    DriveLook{DrivePicture::kEmpty, false, kLedOff, nullptr},
    DriveLook{DrivePicture::kInService, true, kLedGreen, PaintInServiceMark},
    DriveLook{DrivePicture::kInserted, true, kLedAmber, PaintInsertedMark},
    DriveLook{DrivePicture::kFailed, true, kLedRed, PaintFailedMark},
    DriveLook{DrivePicture::kRebuilding, true, kLedBlue, PaintRebuildingMark},
};

// Follows the same rule as the page table: at() throws past the end, and the assertion checks that
// kDriveLooks follows the order of DrivePicture.
const DriveLook& LookOf(DrivePicture state) {
    const DriveLook& look = kDriveLooks.at(static_cast<std::size_t>(state));
    Q_ASSERT(look.state == state);
    return look;
}

void PaintEmptySlot(QPainter& painter) {
    // The open slot darkens from top to bottom inside the same rounded rectangle a tray would
    // fill.
    QLinearGradient depth(kBayTray.topLeft(), kBayTray.bottomLeft());
    depth.setColorAt(0.0, kSlotTop);
    depth.setColorAt(1.0, kSlotBottom);
    painter.setPen(QPen(kBodyEdge, 1.0));
    painter.setBrush(depth);
    painter.drawRoundedRect(kBayTray, kBayTrayRadius, kBayTrayRadius);
    // The guide rails the tray slides on, and the connector at the back of the slot.
    painter.setPen(StrokePen(kSlotRail, 2.0));
    const qreal rail_top = kBayTray.top() + 8.0;
    const qreal rail_bottom = kBayTray.bottom() - 6.0;
    painter.drawLine(QPointF(kBayTray.left() + 4.0, rail_top),
                     QPointF(kBayTray.left() + 4.0, rail_bottom));
    painter.drawLine(QPointF(kBayTray.right() - 4.0, rail_top),
                     QPointF(kBayTray.right() - 4.0, rail_bottom));
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSlotRail);
    // A connector 24 wide, centred at x = 35, 34 units below the top of the slot.
    painter.drawRoundedRect(QRectF(kBayTray.center().x() - 12.0, kBayTray.top() + 34.0, 24.0, 5.0),
                            1.5, 1.5);
}

void PaintTray(QPainter& painter) {
    painter.setPen(QPen(kTrayEdge, 1.0));
    painter.setBrush(MetalFace(kBayTray));
    painter.drawRoundedRect(kBayTray, kBayTrayRadius, kBayTrayRadius);
    // Air slots: a dark groove with a light lower lip.
    for (const qreal row : kBayGrilleRows) {
        painter.setPen(StrokePen(QColor(255, 255, 255, 170), 2.6));
        painter.drawLine(QPointF(kBayGrilleLeft, row + 0.8), QPointF(kBayGrilleRight, row + 0.8));
        painter.setPen(StrokePen(kTrayDetail, 2.6));
        painter.drawLine(QPointF(kBayGrilleLeft, row), QPointF(kBayGrilleRight, row));
    }
    // The pull handle.
    QLinearGradient handle(kBayHandle.topLeft(), kBayHandle.bottomLeft());
    handle.setColorAt(0.0, kHandleTop);
    handle.setColorAt(1.0, kHandleBottom);
    painter.setPen(QPen(kTrayEdge, 1.0));
    painter.setBrush(handle);
    // The corner radius is half the height (7), which makes the handle a pill shape.
    const qreal round = kBayHandle.height() / 2.0;
    painter.drawRoundedRect(kBayHandle, round, round);
    painter.setPen(StrokePen(kTrayDetail.darker(115), 1.6));
    painter.drawLine(QPointF(kBayHandle.left() + round, kBayHandle.center().y()),
                     QPointF(kBayHandle.right() - round, kBayHandle.center().y()));
}

// ---- Enclosure ----

void PaintEnclosureTray(QPainter& painter, const QRectF& tray) {
    painter.setPen(QPen(kTrayEdge, 1.0));
    painter.setBrush(MetalFace(tray));
    painter.drawRoundedRect(tray, 3.0, 3.0);
    painter.setPen(StrokePen(kTrayDetail, 1.6));
    const qreal top = tray.top() + 5.5;
    const qreal bottom = tray.bottom() - 5.5;
    // Vertical ribs 4.5 apart, from 7 to short of 58 past the tray's left edge: 12 ribs, the last
    // at 56.5.
    for (qreal x = tray.left() + 7.0; x < tray.left() + 58.0; x += 4.5) {
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    }
    // A latch 22 wide, 63 units from the tray's left edge; the LED after it sits 7.5 in from the
    // right edge.
    const QRectF latch(tray.left() + 63.0, tray.center().y() - 3.0, 22.0, 6.0);
    painter.setPen(QPen(kTrayEdge, 0.8));
    painter.setBrush(kHandleBottom);
    painter.drawRoundedRect(latch, 3.0, 3.0);
    PaintLed(painter, QPointF(tray.right() - 7.5, tray.center().y()), 2.6, kLedGreen, true);
}

void PaintEnclosure(QPainter& painter) {
    // The two feet sit just under the body, which ends at y = 55.
    for (const QRectF& foot : kEnclosureFeet) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kBodyEdge);
        painter.drawRoundedRect(foot, 1.5, 1.5);
    }
    painter.setPen(QPen(kBodyEdge, 1.0));
    painter.setBrush(BodyShade(kEnclosureBody));
    painter.drawRoundedRect(kEnclosureBody, kEnclosureRadius, kEnclosureRadius);
    // A light edge along the top of the case.
    painter.setPen(StrokePen(QColor(255, 255, 255, 60), 1.0));
    painter.drawLine(
        QPointF(kEnclosureBody.left() + kEnclosureRadius, kEnclosureBody.top() + 1.0),
        QPointF(kEnclosureBody.right() - kEnclosureRadius, kEnclosureBody.top() + 1.0));
    // The power button with its blue ring light.
    PaintLed(painter, kEnclosurePower, 6.0, kLedBlue, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBodyBottom);
    painter.drawEllipse(kEnclosurePower, 3.6, 3.6);
    painter.setPen(StrokePen(kLedBlue.lighter(130), 1.3));
    painter.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree: a start at 120 degrees and a span of 300 end at 60,
    // leaving the gap at the top where the stem is drawn.
    painter.drawArc(QRectF(kEnclosurePower - QPointF(2.2, 2.2), QSizeF(4.4, 4.4)), 120 * 16,
                    300 * 16);
    painter.drawLine(kEnclosurePower - QPointF(0.0, 2.8), kEnclosurePower - QPointF(0.0, 0.6));
    const QString label = QString::fromUtf16(kEnclosureLabelText);
    painter.setFont(
        FittedFont(label, kEnclosureLabel.size(), kEnclosureLabelPixelSize, QFont::Bold));
    painter.setPen(kTrayLight);
    painter.drawText(kEnclosureLabel, Qt::AlignCenter, label);
    for (const QRectF& tray : kEnclosureTrays) {
        PaintEnclosureTray(painter, tray);
    }
}

// The enclosure drawn square for the window icon, on the 64 x 64 grid. Small sizes drop the
// grille so the trays and their lights stay clear.
void PaintEnclosureIcon(QPainter& painter, bool detailed) {
    // The body and trays are redrawn on the 64 grid for a square icon rather than scaled from the
    // wide enclosure.
    constexpr QRectF kBody{3.0, 8.0, 58.0, 48.0};
    constexpr std::array<QRectF, 2> kTrays{QRectF{9.0, 14.0, 46.0, 16.0},
                                           QRectF{9.0, 34.0, 46.0, 16.0}};
    // Small icons have no outlines, so the shapes stay solid when shrunk.
    painter.setPen(detailed ? QPen(kBodyEdge, 1.5) : QPen(Qt::NoPen));
    painter.setBrush(BodyShade(kBody));
    painter.drawRoundedRect(kBody, 9.0, 9.0);
    for (const QRectF& tray : kTrays) {
        painter.setPen(detailed ? QPen(kTrayEdge, 1.2) : QPen(Qt::NoPen));
        painter.setBrush(MetalFace(tray));
        painter.drawRoundedRect(tray, 3.0, 3.0);
        if (detailed) {
            painter.setPen(StrokePen(kTrayDetail, 2.0));
            // Five ribs, at 6, 11, 16, 21 and 26 past the tray's left edge.
            for (qreal x = tray.left() + 6.0; x < tray.left() + 30.0; x += 5.0) {
                painter.drawLine(QPointF(x, tray.top() + 4.5), QPointF(x, tray.bottom() - 4.5));
            }
        }
        // Without detail the LED is larger (4.5 against 3.6) and drawn unlit, with no halo, so a
        // 16-pixel icon shows a plain dot.
        PaintLed(painter, QPointF(tray.right() - 8.0, tray.center().y()), detailed ? 3.6 : 4.5,
                 kLedGreen, detailed);
    }
}

// ---- Event log sheet ----

void PaintLogSheet(QPainter& painter) {
    constexpr QRectF kSheet{9.0, 4.0, 30.0, 40.0};
    constexpr qreal kFold = 9.0;
    QPainterPath sheet;
    // The outline starts just after the rounded top-left corner, cuts the top-right corner on a
    // diagonal for the fold, and rounds the other three corners with 2-unit curves.
    sheet.moveTo(kSheet.topLeft() + QPointF(2.0, 0.0));
    sheet.lineTo(kSheet.right() - kFold, kSheet.top());
    sheet.lineTo(kSheet.right(), kSheet.top() + kFold);
    sheet.lineTo(kSheet.right(), kSheet.bottom() - 2.0);
    sheet.quadTo(kSheet.bottomRight(), kSheet.bottomRight() - QPointF(2.0, 0.0));
    sheet.lineTo(kSheet.left() + 2.0, kSheet.bottom());
    sheet.quadTo(kSheet.bottomLeft(), kSheet.bottomLeft() - QPointF(0.0, 2.0));
    sheet.lineTo(kSheet.left(), kSheet.top() + 2.0);
    sheet.quadTo(kSheet.topLeft(), kSheet.topLeft() + QPointF(2.0, 0.0));
    sheet.closeSubpath();

    painter.setPen(Qt::NoPen);
    painter.setBrush(kShadow);
    // The sheet's shadow, offset 1.2 right and 1.6 down, is painted before the paper so the paper
    // covers most of it.
    painter.drawPath(sheet.translated(1.2, 1.6));
    QLinearGradient paper(kSheet.topLeft(), kSheet.bottomLeft());
    paper.setColorAt(0.0, kPaperTop);
    paper.setColorAt(1.0, kPaperBottom);
    painter.setPen(StrokePen(kPaperEdge, 1.2));
    painter.setBrush(paper);
    painter.drawPath(sheet);
    // The folded corner.
    painter.setBrush(kPaperFold);
    // Fills the cut corner as the folded flap, with a small bevel at its inner point.
    painter.drawPolygon(QPolygonF{QPointF(kSheet.right() - kFold, kSheet.top()),
                                  QPointF(kSheet.right() - kFold, kSheet.top() + kFold - 1.5),
                                  QPointF(kSheet.right() - kFold + 1.5, kSheet.top() + kFold),
                                  QPointF(kSheet.right(), kSheet.top() + kFold)});
    // Title bar, then one line per event with a bullet in the colour of its kind.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kPaperTitle);
    painter.drawRoundedRect(QRectF(kSheet.left() + 4.0, kSheet.top() + 4.5, 14.0, 4.5), 1.5, 1.5);
    struct LogLine {
        QColor bullet;
        qreal length;
    };
    // Each line pairs a bullet colour with a text length, so the lines differ in length like real
    // entries.
    constexpr std::array kLines{LogLine{kMarkGreen, 14.0}, LogLine{kMarkAmber, 10.0},
                                LogLine{kMarkRed, 13.0}, LogLine{kLogBulletGrey, 8.0}};
    // Rows at y = 19.5, 26, 32.5 and 39, 6.5 apart, all above the sheet's bottom at 44.
    qreal y = kSheet.top() + 15.5;
    for (const LogLine& line : kLines) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(line.bullet);
        painter.drawEllipse(QPointF(kSheet.left() + 6.5, y), 2.1, 2.1);
        painter.setPen(StrokePen(kPaperLine, 2.0));
        painter.drawLine(QPointF(kSheet.left() + 11.0, y),
                         QPointF(kSheet.left() + 11.0 + line.length, y));
        y += 6.5;
    }
}

// ---- Fan ----

void PaintFan(QPainter& painter) {
    constexpr QPointF kCentre{12.0, 12.0};
    constexpr int kBlades = 4;
    painter.setPen(QPen(kFanRing, 1.6));
    painter.setBrush(kFanFace);
    painter.drawEllipse(kCentre, 10.8, 10.8);
    // One swept blade pointing up, turned round the hub.
    QPainterPath blade;
    blade.moveTo(-1.6, -2.0);
    blade.cubicTo(-4.6, -5.4, -3.2, -9.6, 1.4, -9.5);
    blade.cubicTo(4.2, -9.3, 4.8, -6.9, 3.3, -5.1);
    blade.cubicTo(2.1, -3.7, 1.5, -2.7, 1.7, -1.4);
    blade.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFanBlade);
    for (int index = 0; index < kBlades; ++index) {
        QTransform turn;
        turn.translate(kCentre.x(), kCentre.y());
        // Points are rotated first and then moved to the centre, giving four blades at 0, 90, 180
        // and 270 degrees.
        turn.rotate(index * 360.0 / kBlades);
        painter.drawPath(turn.map(blade));
    }
    painter.setBrush(kFanHub);
    painter.drawEllipse(kCentre, 2.8, 2.8);
    painter.setBrush(kFanFace);
    // A small light dot up and to the left of the hub's centre, as a highlight.
    painter.drawEllipse(kCentre - QPointF(0.7, 0.7), 0.8, 0.8);
}

}  // namespace

// Reads from the same table as the icon, so the menu caption and the icon's caption are the same
// text.
QString PageCaption(PageIcon icon) {
    return QString::fromUtf16(LookOf(icon).caption);
}

QPixmap PageIconPixmap(PageIcon icon, Highlight highlight, qreal dpr) {
    QPixmap pixmap = BlankCanvas(kPageIconSize, dpr);
    QPainter painter(&pixmap);
    PrepareSmooth(painter);
    const bool selected = highlight == Highlight::kYellow;
    const QColor ink = selected ? kMenuYellow : kMenuWhite;
    // Only the selected entry gets the translucent box and the yellow bar behind its symbol.
    if (selected) {
        painter.setPen(QPen(kMenuHighlightEdge, 1.0));
        painter.setBrush(kMenuHighlightFill);
        painter.drawRoundedRect(kPageHighlightRect, kPageHighlightRadius, kPageHighlightRadius);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kMenuYellow);
        painter.drawRoundedRect(kPageHighlightBar, 1.5, 1.5);
    }
    const PageLook& look = LookOf(icon);
    // Saving and restoring the painter keeps the grid's scaling from affecting the caption drawn
    // afterward.
    painter.save();
    MapGrid(painter, kPageGlyphRect, kGlyphGrid);
    look.glyph(painter, ink);
    painter.restore();

    const QString caption = PageCaption(icon);
    // Fitted into the 96 x 17 caption box, starting at 13 pixels.
    painter.setFont(FittedFont(caption, kPageCaptionRect.size(), kCaptionPixelSize, QFont::Bold));
    painter.setPen(ink);
    painter.drawText(kPageCaptionRect, Qt::AlignCenter, caption);
    return pixmap;
}

namespace {

// A tab with rounded top corners, open at the bottom: yellow when selected, else white.
void PaintTabShape(QPainter& painter, const QRectF& tab, bool selected) {
    QPainterPath shape;
    shape.moveTo(tab.bottomLeft());
    shape.lineTo(tab.left(), tab.top() + kTabRadius);
    shape.quadTo(tab.topLeft(), tab.topLeft() + QPointF(kTabRadius, 0.0));
    shape.lineTo(tab.right() - kTabRadius, tab.top());
    shape.quadTo(tab.topRight(), tab.topRight() + QPointF(0.0, kTabRadius));
    shape.lineTo(tab.bottomRight());
    QLinearGradient fill(tab.topLeft(), tab.bottomLeft());
    fill.setColorAt(0.0, selected ? kTabYellowTop : kTabWhiteTop);
    fill.setColorAt(1.0, selected ? kTabYellowBottom : kTabWhiteBottom);
    painter.setPen(QPen(selected ? kTabYellowEdge : kTabWhiteEdge, 1.0));
    painter.setBrush(fill);
    painter.drawPath(shape);
}

}  // namespace

QPixmap DeviceTabPixmap(int device, Highlight highlight, qreal dpr) {
    QPixmap pixmap = BlankCanvas(kDeviceTabSize, dpr);
    QPainter painter(&pixmap);
    PrepareSmooth(painter);
    const bool selected = highlight == Highlight::kYellow;
    // The tab reaches the bottom edge of the pixmap, and PaintTabShape leaves its bottom open, so
    // no line is stroked where the tab meets the page.
    const QRectF tab(0.5, 0.5, kDeviceTabSize.width() - 1.0, kDeviceTabSize.height() - 0.5);

    PaintTabShape(painter, tab, selected);

    const QColor ink = selected ? kTabYellowText : kTabWhiteText;
    const QString caption = QStringLiteral("D%1").arg(device + 1);
    // The text may use the tab's width less the symbol, the gap and 6 pixels of slack.
    const QSizeF text_box(tab.width() - kTabGlyphSize.width() - kTabGlyphGap - 6.0, tab.height());
    const QFont font = FittedFont(caption, text_box, kTabPixelSize, QFont::Bold);
    const qreal text_width = QFontMetricsF(font).horizontalAdvance(caption);
    // The symbol, the gap and the measured text are centred as one group: left = centre - (14 + 5
    // + text width) / 2.
    const qreal left = tab.center().x() - (kTabGlyphSize.width() + kTabGlyphGap + text_width) / 2;
    const qreal middle = tab.center().y() + 0.5;
    PaintTabGlyph(painter,
                  QRectF(QPointF(left, middle - kTabGlyphSize.height() / 2), kTabGlyphSize), ink);
    painter.setFont(font);
    painter.setPen(ink);
    const qreal text_left = left + kTabGlyphSize.width() + kTabGlyphGap;
    // The box gets one pixel beyond the measured text in each direction as slack around the text.
    painter.drawText(QRectF(text_left, tab.top(), text_width + 1.0, tab.height() + 1.0),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
    return pixmap;
}

QPixmap CaptionTabPixmap(const QString& caption, QSize size, Highlight highlight, qreal dpr) {
    QPixmap pixmap = BlankCanvas(size, dpr);
    QPainter painter(&pixmap);
    PrepareSmooth(painter);
    const bool selected = highlight == Highlight::kYellow;
    const QRectF tab(0.5, 0.5, size.width() - 1.0, size.height() - 0.5);
    PaintTabShape(painter, tab, selected);
    painter.setFont(
        FittedFont(caption, tab.size() - QSizeF(10.0, 4.0), kTabPixelSize, QFont::Bold));
    painter.setPen(selected ? kTabYellowText : kTabWhiteText);
    painter.drawText(tab, Qt::AlignCenter, caption);
    return pixmap;
}

QPixmap ActionPixmap(const QString& caption, QSize size, Highlight highlight, qreal dpr) {
    QPixmap pixmap = BlankCanvas(size, dpr);
    QPainter painter(&pixmap);
    PrepareSmooth(painter);
    const bool selected = highlight == Highlight::kYellow;
    // Unlike the tabs, the face is inset at the bottom as well, because the button's rounded
    // outline is closed on all sides.
    const QRectF face(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient fill(face.topLeft(), face.bottomLeft());
    fill.setColorAt(0.0, selected ? kTabYellowTop : kTabWhiteTop);
    fill.setColorAt(1.0, selected ? kTabYellowBottom : kTabWhiteBottom);
    painter.setPen(QPen(selected ? kTabYellowEdge : kTabWhiteEdge, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(face, kTabRadius, kTabRadius);
    painter.setFont(
        FittedFont(caption, face.size() - QSizeF(8.0, 4.0), kTabPixelSize, QFont::Bold));
    painter.setPen(selected ? kTabYellowText : kTabWhiteText);
    painter.drawText(face, Qt::AlignCenter, caption);
    return pixmap;
}

QPixmap DrivePixmap(DrivePicture state, qreal dpr) {
    QPixmap pixmap = BlankCanvas(kDriveSize, dpr);
    QPainter painter(&pixmap);
    PrepareSmooth(painter);
    const DriveLook& look = LookOf(state);
    painter.setPen(QPen(kBodyEdge, 1.0));
    painter.setBrush(BodyShade(kBayFrame));
    painter.drawRoundedRect(kBayFrame, kBayRadius, kBayRadius);
    // Either a tray or an open slot fills the bay; the LED below is drawn lit only when there is a
    // tray.
    if (look.has_tray) {
        PaintTray(painter);
    } else {
        PaintEmptySlot(painter);
    }
    // The empty state has no mark.
    if (look.mark != nullptr) {
        look.mark(painter, kBayMark);
    }
    PaintLed(painter, kBayLed, kBayLedRadius, look.led, look.has_tray);
    return pixmap;
}

QPixmap EnclosurePixmap(qreal dpr) {
    QPixmap pixmap = BlankCanvas(kEnclosureSize, dpr);
    QPainter painter(&pixmap);
    PrepareSmooth(painter);
    PaintEnclosure(painter);
    return pixmap;
}

QPixmap LogButtonPixmap(qreal dpr) {
    QPixmap pixmap = BlankCanvas(kLogButtonSize, dpr);
    QPainter painter(&pixmap);
    PrepareSmooth(painter);
    PaintLogSheet(painter);
    return pixmap;
}

QPixmap SensorPixmap(qreal dpr) {
    QPixmap pixmap = BlankCanvas(kSensorSize, dpr);
    QPainter painter(&pixmap);
    PrepareSmooth(painter);
    PaintFan(painter);
    return pixmap;
}

namespace {

// The enclosure at every icon size, with a badge in its lower right corner when one is given.
QIcon EnclosureIcon(const std::optional<QColor>& badge) {
    QIcon icon;
    for (const int size : kWindowIconSizes) {
        // Each size is drawn at a ratio of 1, as its own pixmap in real pixels, and all of them go
        // into one QIcon.
        QPixmap pixmap = BlankCanvas(QSize(size, size), 1.0);
        QPainter painter(&pixmap);
        PrepareSmooth(painter);
        // Scales the 64 grid to this size: at 16 pixels one grid unit is 0.25 pixels.
        MapGrid(painter, QRectF(0.0, 0.0, size, size), kIconGrid);
        PaintEnclosureIcon(painter, size >= kIconDetailSize);
        if (badge) {
            // Ringed in white, so it reads on any panel colour.
            painter.resetTransform();
            // The badge is half the icon wide in the lower right corner: at 16 pixels a circle 8
            // across; its white ring is size / 16 wide, but at least 1, which is 8 pixels at 128.
            const qreal diameter = size * 0.5;
            const QRectF spot(size - diameter - 0.5, size - diameter - 0.5, diameter, diameter);
            painter.setPen(QPen(QColor(255, 255, 255), std::max(1.0, size / 16.0)));
            painter.setBrush(*badge);
            painter.drawEllipse(spot);
        }
        // The painter is ended so the painting is finished before the pixmap is added to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

// The enclosure icon with a badge of the given colour in every size.
QIcon BadgedWindowIcon(const QColor& badge) {
    return EnclosureIcon(badge);
}

// The enclosure icon without a badge.
QIcon WindowIcon() {
    return EnclosureIcon(std::nullopt);
}

}  // namespace raid::ui
