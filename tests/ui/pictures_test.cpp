/*
 * Checks the pixmaps drawn by ui/pictures: their sizes at device pixel ratios 1, 1.5 and 2, that
 * the highlighted and plain variants differ, that the drive states stay apart in greyscale, that
 * menu captions stay inside their images, and the sizes of the window icon. AllPictures builds one
 * named list, which the size test and the save test both walk. Greyscale feeds
 * VisiblyChangedShare, which measures how much of a picture changes visibly between two states.
 * ContactSheet paints titles and rows from top to bottom by moving a y cursor, and Finish must be
 * its last call. The save test runs only when RAID_PICTURE_DIR is set.
 */
#include "ui/pictures.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace raid::ui {
namespace {

constexpr std::array kPageIcons{PageIcon::kStatus, PageIcon::kSetup, PageIcon::kFirmware,
                                PageIcon::kEmail,  PageIcon::kSmart, PageIcon::kAbout};
constexpr std::array kDrivePictures{DrivePicture::kEmpty, DrivePicture::kInService,
                                    DrivePicture::kInserted, DrivePicture::kFailed,
                                    DrivePicture::kRebuilding};
// Same order as kDrivePictures; the two arrays are read with one index.
constexpr std::array<const char*, 5> kDriveNames{"empty", "in_service", "inserted", "failed",
                                                 "rebuilding"};
constexpr std::array kHighlights{Highlight::kWhite, Highlight::kYellow};
// Same order as kHighlights, used for file names and notes.
constexpr std::array<const char*, 2> kHighlightNames{"white", "yellow"};
constexpr std::array kRatios{1.0, 1.5, 2.0};

// Two grey levels further apart than this are told apart at a glance.
constexpr int kVisibleGreyStep = 40;
// Share of a drive picture that must change visibly from one state to another.
constexpr double kDistinctShare = 0.02;

// size is the expected size in device-independent pixels; the pixmap itself must measure size
// times the ratio.
struct Picture {
    QString name;
    QSize size;
    QPixmap pixmap;
};

// Each highlight adds 6 page icons and 2 device tabs (16 in total), and 5 drive states and 3
// single pictures follow, for 24 pictures. A name has the form tab_d2_yellow, and page names use
// the lowercase caption with hyphens removed.
std::vector<Picture> AllPictures(qreal dpr) {
    std::vector<Picture> pictures;
    for (std::size_t h = 0; h < kHighlights.size(); ++h) {
        for (const PageIcon icon : kPageIcons) {
            pictures.push_back({QStringLiteral("page_%1_%2")
                                    .arg(PageCaption(icon).toLower().remove(u'-'))
                                    .arg(QLatin1String(kHighlightNames[h])),
                                kPageIconSize, PageIconPixmap(icon, kHighlights[h], dpr)});
        }
        // Devices 0 and 1 are named d1 and d2.
        for (const int device : {0, 1}) {
            pictures.push_back({QStringLiteral("tab_d%1_%2")
                                    .arg(device + 1)
                                    .arg(QLatin1String(kHighlightNames[h])),
                                kDeviceTabSize, DeviceTabPixmap(device, kHighlights[h], dpr)});
        }
    }
    for (std::size_t d = 0; d < kDrivePictures.size(); ++d) {
        pictures.push_back({QStringLiteral("drive_%1").arg(QLatin1String(kDriveNames[d])),
                            kDriveSize, DrivePixmap(kDrivePictures[d], dpr)});
    }
    pictures.push_back({QStringLiteral("enclosure"), kEnclosureSize, EnclosurePixmap(dpr)});
    pictures.push_back({QStringLiteral("log_button"), kLogButtonSize, LogButtonPixmap(dpr)});
    pictures.push_back({QStringLiteral("sensor"), kSensorSize, SensorPixmap(dpr)});
    return pictures;
}

// Grey levels of the picture, keeping its transparency.
QImage Greyscale(const QPixmap& pixmap) {
    // Converting to ARGB32 makes each scanline a row of QRgb values with non-premultiplied alpha,
    // so the loop can rewrite pixels in place.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return image;
}

// Counts pixels whose grey levels differ by more than kVisibleGreyStep and divides by a's pixel
// count, so b must be at least as large as a. For example, 30 changed pixels out of 1000 gives
// 0.03, which passes the 0.02 test. Alpha is not compared.
double VisiblyChangedShare(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > kVisibleGreyStep) {
                ++changed;
            }
        }
    }
    return static_cast<double>(changed) / (a.width() * a.height());
}

// True only if every pixel of the outermost ring has alpha 0; the picture inside may reach up to
// one pixel from the edge.
bool BorderIsTransparent(const QImage& image) {
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (int x = 0; x <= right; ++x) {
        if (qAlpha(image.pixel(x, 0)) != 0 || qAlpha(image.pixel(x, bottom)) != 0) {
            return false;
        }
    }
    for (int y = 0; y <= bottom; ++y) {
        if (qAlpha(image.pixel(0, y)) != 0 || qAlpha(image.pixel(right, y)) != 0) {
            return false;
        }
    }
    return true;
}

// ---- Contact sheet: every picture on one image, on the backgrounds it is shown on ----

constexpr qreal kSheetRatio = 2.0;
// In logical pixels; at ratio 2, the image is 1400×2400 device pixels.
constexpr QSize kSheetSize{700, 1200};  // cut to the rows drawn
constexpr qreal kSheetMargin = 16.0;
constexpr qreal kSheetGap = 10.0;
constexpr QColor kSheetBackground{240, 242, 245};
constexpr QColor kSheetSideBar{43, 58, 74};
constexpr QColor kSheetInk{40, 44, 52};
constexpr int kSheetTitlePixels = 13;
constexpr int kSheetNotePixels = 10;

class ContactSheet {
  public:
    // Setting the ratio makes the painter work in logical pixels, so margins and gaps below are
    // logical.
    ContactSheet() : image_(kSheetSize * kSheetRatio, QImage::Format_ARGB32_Premultiplied) {
        image_.setDevicePixelRatio(kSheetRatio);
        image_.fill(kSheetBackground);
        // The painter stays active on image_ until Finish ends it.
        painter_.begin(&image_);
        painter_.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                QPainter::SmoothPixmapTransform);
    }

    void Title(const QString& text) {
        QFont font = QGuiApplication::font();
        font.setPixelSize(kSheetTitlePixels);
        font.setBold(true);
        painter_.setFont(font);
        painter_.setPen(kSheetInk);
        // The title sits in a 20 px strip at the cursor, and the cursor then moves down 30 px.
        painter_.drawText(QRectF(kSheetMargin, y_, kSheetSize.width(), 20.0),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
        y_ += 30.0;
    }

    // One row of pictures, each with a note under it; band paints a strip behind the row.
    void Row(const std::vector<std::pair<QPixmap, QString>>& items, const QColor* band = nullptr) {
        qreal height = 0.0;
        for (const auto& item : items) {
            // The row is as tall as its tallest picture, and each picture is drawn against the
            // row's bottom edge.
            height = std::max(height, item.first.deviceIndependentSize().height());
        }
        if (band != nullptr) {
            // The band reaches 6 px beyond the row on every side.
            painter_.fillRect(QRectF(kSheetMargin - 6.0, y_ - 6.0,
                                     kSheetSize.width() - 2 * kSheetMargin + 12.0, height + 12.0),
                              *band);
        }
        QFont font = QGuiApplication::font();
        font.setPixelSize(kSheetNotePixels);
        painter_.setFont(font);
        qreal x = kSheetMargin;
        for (const auto& [pixmap, note] : items) {
            const QSizeF size = pixmap.deviceIndependentSize();
            painter_.drawPixmap(QPointF(x, y_ + height - size.height()), pixmap);
            // Each slot is at least 44 px wide so a note under a small picture has room; the next
            // picture starts 10 px after the slot.
            const qreal width = std::max(size.width(), 44.0);
            painter_.setPen(kSheetInk);
            painter_.drawText(QRectF(x - 4.0, y_ + height + 8.0, width + 8.0, 14.0),
                              Qt::AlignHCenter | Qt::AlignTop, note);
            x += width + kSheetGap;
        }
        // The extra 32 px makes room for the notes, which start 8 px under the pictures and are 14
        // px tall.
        y_ += height + 32.0;
    }

    QImage Finish() {
        painter_.end();
        // Ends the painter before copying, then keeps only the rows drawn, rounded up. A cursor at
        // 500.25 keeps 1001 device rows, and the result is never taller than the image.
        const int height = qCeil(y_ * kSheetRatio);
        return image_.copy(0, 0, image_.width(), std::min(height, image_.height()));
    }

  private:
    QImage image_;
    QPainter painter_;
    qreal y_ = kSheetMargin;
};

QImage MakeContactSheet() {
    // The sheet holds two side-menu rows on the side-bar band, then the four device tabs with the
    // log button and fan, then the drives in colour and in grey, then the enclosure and the window
    // icon sizes.
    ContactSheet sheet;
    sheet.Title(QStringLiteral("Side menu (normal, then shown page) on the side bar"));
    for (const Highlight highlight : kHighlights) {
        std::vector<std::pair<QPixmap, QString>> row;
        for (const PageIcon icon : kPageIcons) {
            row.emplace_back(PageIconPixmap(icon, highlight, kSheetRatio), QString());
        }
        sheet.Row(row, &kSheetSideBar);
    }
    sheet.Title(QStringLiteral("Device tabs, event log button, fan"));
    std::vector<std::pair<QPixmap, QString>> controls;
    for (const int device : {0, 1}) {
        for (std::size_t h = 0; h < kHighlights.size(); ++h) {
            controls.emplace_back(DeviceTabPixmap(device, kHighlights[h], kSheetRatio),
                                  QLatin1String(kHighlightNames[h]));
        }
    }
    controls.emplace_back(LogButtonPixmap(kSheetRatio), QStringLiteral("log"));
    controls.emplace_back(SensorPixmap(kSheetRatio), QStringLiteral("fan"));
    sheet.Row(controls);

    sheet.Title(QStringLiteral("Drive bays, in colour and in greyscale"));
    std::vector<std::pair<QPixmap, QString>> drives;
    std::vector<std::pair<QPixmap, QString>> greys;
    for (std::size_t d = 0; d < kDrivePictures.size(); ++d) {
        const QPixmap pixmap = DrivePixmap(kDrivePictures[d], kSheetRatio);
        drives.emplace_back(pixmap, QLatin1String(kDriveNames[d]));
        QPixmap grey = QPixmap::fromImage(Greyscale(pixmap));
        // The ratio is set so the grey copy is drawn at the same logical size as the colour one.
        grey.setDevicePixelRatio(kSheetRatio);
        greys.emplace_back(grey, QLatin1String(kDriveNames[d]));
    }
    sheet.Row(drives);
    sheet.Row(greys);

    sheet.Title(QStringLiteral("Enclosure, and the window icon at each size"));
    std::vector<std::pair<QPixmap, QString>> enclosure;
    enclosure.emplace_back(EnclosurePixmap(kSheetRatio), QStringLiteral("enclosure"));
    const QIcon icon = WindowIcon();
    for (const QSize& size : icon.availableSizes()) {
        QPixmap pixmap = icon.pixmap(size);
        // Ratio 1 makes each icon appear at its real pixel size, so the sizes can be compared side
        // by side.
        pixmap.setDevicePixelRatio(1.0);
        enclosure.emplace_back(pixmap, QString::number(size.width()));
    }
    sheet.Row(enclosure);
    return sheet.Finish();
}

}  // namespace

class PicturesTest : public QObject {
    Q_OBJECT

  private slots:
    // One data row per ratio, named from it, such as "dpr 1.5".
    void picturesHaveTheirSizeAtEveryRatio_data() {
        QTest::addColumn<qreal>("dpr");
        for (const qreal dpr : kRatios) {
            QTest::addRow("dpr %.1f", dpr) << dpr;
        }
    }

    void picturesHaveTheirSizeAtEveryRatio() {
        QFETCH(qreal, dpr);
        for (const Picture& picture : AllPictures(dpr)) {
            QVERIFY2(!picture.pixmap.isNull(), qPrintable(picture.name));
            // QSize times a ratio rounds each side, so a 33 px side at 1.5 is expected to be 50
            // px.
            QCOMPARE(picture.pixmap.size(), picture.size * dpr);
            QCOMPARE(picture.pixmap.devicePixelRatio(), dpr);
        }
    }

    // Each page icon and each device tab must change with the highlight, and the two white device
    // tabs must differ from each other.
    void highlightedVariantsDiffer() {
        for (const PageIcon icon : kPageIcons) {
            QVERIFY2(PageIconPixmap(icon, Highlight::kWhite, 1.0).toImage() !=
                         PageIconPixmap(icon, Highlight::kYellow, 1.0).toImage(),
                     qPrintable(PageCaption(icon)));
        }
        for (const int device : {0, 1}) {
            QVERIFY(DeviceTabPixmap(device, Highlight::kWhite, 1.0).toImage() !=
                    DeviceTabPixmap(device, Highlight::kYellow, 1.0).toImage());
        }
        QVERIFY(DeviceTabPixmap(0, Highlight::kWhite, 1.0).toImage() !=
                DeviceTabPixmap(1, Highlight::kWhite, 1.0).toImage());
    }

    // The states must be told apart on a screen without colour too.
    void drivePicturesStayDistinctInGreyscale() {
        std::vector<QImage> greys;
        for (const DrivePicture state : kDrivePictures) {
            greys.push_back(Greyscale(DrivePixmap(state, 1.0)));
        }
        // Checks each of the 10 pairs of the 5 drive states once.
        for (std::size_t a = 0; a < greys.size(); ++a) {
            for (std::size_t b = a + 1; b < greys.size(); ++b) {
                const double share = VisiblyChangedShare(greys[a], greys[b]);
                QVERIFY2(share > kDistinctShare,
                         qPrintable(
                             QStringLiteral("%1 vs %2: %3 of the pixels differ")
                                 .arg(QLatin1String(kDriveNames[a]), QLatin1String(kDriveNames[b]))
                                 .arg(share)));
            }
        }
    }

    // A caption too wide for its image would run into the edge and be cut off there.
    void menuCaptionsStayInsideTheirImages() {
        // Uses only the white highlight, at all three ratios.
        for (const qreal dpr : kRatios) {
            for (const PageIcon icon : kPageIcons) {
                QVERIFY2(
                    BorderIsTransparent(PageIconPixmap(icon, Highlight::kWhite, dpr).toImage()),
                    qPrintable(PageCaption(icon)));
            }
        }
    }

    void windowIconHasEverySize() {
        const QIcon icon = WindowIcon();
        // Each listed size must be present in the icon, and the pixmap asked for at that size must
        // be exactly that size.
        for (const int size : {16, 32, 48, 64, 128}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QString::number(size)));
            QCOMPARE(icon.pixmap(QSize(size, size)).size(), QSize(size, size));
        }
    }

    // With RAID_PICTURE_DIR set, every picture is written there at twice the size, together
    // with a contact sheet of them all, for looking at them.
    void savesPicturesForReview() {
        const QString folder = qEnvironmentVariable("RAID_PICTURE_DIR");
        // An unset variable and an empty one both skip the test.
        if (folder.isEmpty()) {
            QSKIP("RAID_PICTURE_DIR is not set");
        }
        // mkpath creates missing parent folders and also succeeds when the folder already exists.
        QVERIFY2(QDir().mkpath(folder), qPrintable(folder));
        const QDir dir(folder);
        // Ratio 2 gives each file twice the logical pixel count in each direction.
        for (const Picture& picture : AllPictures(2.0)) {
            const QString path = dir.filePath(picture.name + QStringLiteral(".png"));
            QVERIFY2(picture.pixmap.save(path), qPrintable(path));
        }
        const QIcon icon = WindowIcon();
        for (const QSize& size : icon.availableSizes()) {
            const QString path =
                dir.filePath(QStringLiteral("window_icon_%1.png").arg(size.width()));
            QVERIFY2(icon.pixmap(size).save(path), qPrintable(path));
        }
        const QString sheet = dir.filePath(QStringLiteral("contact_sheet.png"));
        QVERIFY2(MakeContactSheet().save(sheet), qPrintable(sheet));
    }
};

}  // namespace raid::ui

// Builds the QGuiApplication-derived application that the pixmaps need and runs the private slots
// in turn; a slot named with _data supplies the rows of the slot of the same name.
QTEST_MAIN(raid::ui::PicturesTest)
#include "pictures_test.moc"
