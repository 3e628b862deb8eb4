// The about box: its look, its keys, its links and its logo, on the offscreen platform.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "Splash.h"
#include "about.h"
#include "desktop.h"
#include "logo.h"
#include "logo_decoder.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the embedded logo bytes, tessarin_logo_jpeg_size bytes from tessarin_logo_jpeg, into a
// vector. Each test can then cut or alter its own copy without touching the array.
Bytes Logo() {
    return Bytes(tessarin_logo_jpeg, tessarin_logo_jpeg + tessarin_logo_jpeg_size);
}

// Offset of the first start-of-scan marker, walking the marker segments from the start.
size_t ScanStart(const Bytes& jpeg) {
    // Starts past the two-byte start-of-image marker. Each step reads a segment's big-endian
    // length, which counts its own two length bytes but not the two marker bytes: a marker at 2
    // with length 0x0010 moves the walk to 2 + 2 + 16 = 20. The walk stops at the scan marker, at
    // a byte that is not 0xFF, or when fewer than four bytes remain. It returns the offset reached
    // in every case.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA)
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    return at;
}

// Type of the frame marker (0xC0 baseline, 0xC1 extended, 0xC2 progressive, ...), 0 if none.
int FrameMarker(const Bytes& jpeg) {
    // Walks the segments as ScanStart does and returns the first marker code from 0xC0 to 0xCF,
    // other than the three codes the test leaves out. Reaching the scan, the end or a byte that is
    // not 0xFF first gives 0.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const int marker = jpeg[at + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return marker;
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    }
    return 0;
}

// The exact text expected of Label3. components compares it character for character and checks
// that it wraps onto three lines at 417 pixels.
const char kInstruction[] =
    "Define fields to be picked up from the columnar file as a series of \"card column\" pairs, "
    "such as 1-5 or 6-10.  Fields from a single column can be defined as a single value.";

}  // namespace

// Registers the byte vector with Qt's meta-type system, so brokenLogo_data can use it as a column
// type and QFETCH can read it back.
Q_DECLARE_METATYPE(Bytes)

class SplashTest : public QObject {
    Q_OBJECT

    TSplashForm* box = nullptr;
    // URLs handed to the desktop opener during one test. init empties the list and installs a
    // handler that appends here, so clicks can be checked without opening anything.
    QList<QUrl> opened;

    // Looks a named child up in the current box. A missing name ends the whole run with that name
    // instead of returning null.
    template <typename T = QWidget>
    T* Child(const char* name) {
        T* child = box->findChild<T*>(name);
        if (!child)
            qFatal("no child %s", name);
        return child;
    }
    QPushButton* Ok() { return Child<QPushButton>("BitBtn1"); }

  private slots:
    // Each test slot gets a fresh box and an empty list of opened URLs, with the recording handler
    // already installed.
    void init() {
        opened.clear();
        desktop::SetOpenUrlHandler([this](const QUrl& url) { opened.append(url); });
        box = new TSplashForm;
    }
    // The box is deleted before the handler is cleared, so nothing from one test can append to the
    // next test's list.
    void cleanup() {
        delete box;
        box = nullptr;
        desktop::SetOpenUrlHandler({});
    }

    // The box is never shown here, so the flags, sizes and palette checked are those set at
    // construction.
    void frameAndBackground() {
        QVERIFY(!box->isVisible());
        QCOMPARE(box->windowTitle(), QString("Tessarin"));
        const Qt::WindowFlags flags = box->windowFlags();
        // Masking with WindowType_Mask separates the window type from the hint flags, so the
        // comparison holds whatever hints are also set.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        for (Qt::WindowType absent :
             {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
              Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
            QVERIFY2(!flags.testFlag(absent), qPrintable(QString::number(absent, 16)));
        // The client area of 498 x 260 sits inside a 2-pixel border.
        QCOMPARE(box->size(), QSize(502, 264));
        // Equal minimum and maximum sizes keep the box from being resized.
        QCOMPARE(box->minimumSize(), box->maximumSize());
        QCOMPARE(Child("ClientArea")->geometry(), QRect(2, 2, 498, 260));
        QVERIFY(box->autoFillBackground());
        QCOMPARE(box->palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(box->isModal());
    }

    // One row per label: its object name, its top-left in client-area coordinates, its text, its
    // font's pixel size and its bold and underline flags. Only the web address is underlined.
    void components_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("topLeft");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("underline");
        QTest::newRow("product name")
            << "Label4" << QPoint(120, 16) << "Tessarin" << 19 << true << false;
        QTest::newRow("description")
            << "Label1" << QPoint(120, 40) << "Convert Columnar ASCII to Delimited" << 19 << true
            << false;
        QTest::newRow("year and maker")
            << "Label2" << QPoint(120, 72) << about::kYearAndMaker << 11 << false << false;
        QTest::newRow("web address")
            << "Label5" << QPoint(120, 104) << about::kWebAddress << 11 << false << true;
        QTest::newRow("instruction")
            << "Label3" << QPoint(48, 176) << kInstruction << 11 << false << false;
    }
    void components() {
        QFETCH(QString, name);
        QFETCH(QPoint, topLeft);
        QFETCH(QString, text);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);
        QFETCH(bool, underline);
        auto* label = Child<QLabel>(qPrintable(name));
        QCOMPARE(label->pos(), topLeft);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->font().pixelSize(), pixelSize);
        QCOMPARE(label->font().bold(), bold);
        QCOMPARE(label->font().underline(), underline);
        QCOMPARE(label->cursor().shape(), Qt::ArrowCursor);
        // Every text is whole: inside the client area and at least as wide as it is drawn.
        QVERIFY(label->geometry().right() < 498);
        const QFontMetrics metrics(label->font());
        if (name == "Label3") {
            // Kept at 417 wide, the instruction wraps onto three lines, all of them shown.
            QCOMPARE(label->width(), 417);
            QVERIFY(label->wordWrap());
            const QRect wrapped =
                metrics.boundingRect(QRect(0, 0, 417, 1000), Qt::TextWordWrap, text);
            // boundingRect lays the text out in a box 417 wide and tall enough that no line is
            // clipped. Dividing its height by the line spacing counts the lines: a height of 3 *
            // spacing gives 3.
            QCOMPARE(wrapped.height() / metrics.lineSpacing(), 3);
            QVERIFY(label->height() >= wrapped.height());
        } else {
            // The others fit their text on one line.
            QVERIFY(!label->wordWrap());
            // A one-line label must be at least as wide as the text's advance, so nothing is cut
            // off at the right.
            QVERIFY(label->width() >= metrics.horizontalAdvance(text));
            QVERIFY(label->height() >= metrics.height());
            // Together with the check above, this allows one whole line and rules out room for a
            // second line.
            QVERIFY(label->height() < 2 * metrics.lineSpacing());
        }
    }

    void okButton() {
        QPushButton* ok = Ok();
        QCOMPARE(ok->text(), QString("OK"));
        QCOMPARE(ok->geometry(), QRect(384, 218, 75, 25));
        QVERIFY(ok->isDefault());
        QCOMPARE(ok->iconSize(), QSize(18, 18));
        QVERIFY(!ok->icon().isNull());
        QVERIFY(!ok->icon().pixmap(18, 18, QIcon::Normal).isNull());
        QVERIFY(!ok->icon().pixmap(18, 18, QIcon::Disabled).isNull());
        // The check mark is green: its most saturated pixel leans to green.
        const QImage mark = ok->icon().pixmap(18, 18).toImage();
        // Starts fully transparent, whose green is 0, so the first fully opaque pixel with any
        // green replaces it. With no such pixel the check below fails, because 0 > 0 is false.
        QColor greenest(Qt::transparent);
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x)
                if (QColor c = mark.pixelColor(x, y);
                    c.alpha() == 255 && c.green() > greenest.green())
                    greenest = c;
        // Green must be more than twice both red and blue: (40, 160, 30) passes, while a grey
        // (120, 120, 120) does not.
        QVERIFY(greenest.green() > 2 * greenest.red() && greenest.green() > 2 * greenest.blue());
        // It is the only control that takes the keyboard focus.
        for (QWidget* w : box->findChildren<QWidget*>())
            QVERIFY2(w == ok || w->focusPolicy() == Qt::NoFocus, qPrintable(w->objectName()));
    }

    // Keys are stored as int so the column has a registered type; keys casts them back to Qt::Key.
    void keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("Space") << int(Qt::Key_Space) << true;
        QTest::newRow("Escape does nothing") << int(Qt::Key_Escape) << false;
    }
    void keys() {
        QFETCH(int, key);
        QFETCH(bool, closes);
        bool focusOnOk = false;
        bool openAfterKey = true;
        // The lambda runs inside exec's event loop once the box is up. It records where the focus
        // is and sends the key to the focused widget. When the key leaves the box open, it clicks
        // OK so that exec still returns.
        QTimer::singleShot(0, this, [&] {
            focusOnOk = box->focusWidget() == Ok();
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key(key));
            openAfterKey = box->isVisible();
            if (openAfterKey)
                Ok()->click();
        });
        // exec returns Accepted whether the key closed the box or the fallback click did;
        // openAfterKey tells the two cases apart.
        QCOMPARE(box->exec(), int(QDialog::Accepted));
        QVERIFY(focusOnOk);
        // For Escape the box must still be open after the key, which is why that row expects
        // closes to be false.
        QCOMPARE(openAfterKey, !closes);
        QVERIFY(!box->isVisible());
    }

    void closeRequestsAreRefused_data() {
        QTest::addColumn<bool>("throughWindow");
        QTest::newRow("widget close") << false;
        QTest::newRow("window manager close") << true;
    }
    // QWidget::close and QWindow::close both return false when the close event is ignored, so
    // either path shows the refusal through its return value.
    void closeRequestsAreRefused() {
        QFETCH(bool, throughWindow);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        const bool closed = throughWindow ? box->windowHandle()->close() : box->close();
        QVERIFY(!closed);
        QVERIFY(box->isVisible());
        // After the refusal the box still works: OK closes it and sets the Accepted result.
        Ok()->click();
        QVERIFY(!box->isVisible());
        QCOMPARE(box->result(), int(QDialog::Accepted));
    }

    void centredOnScreen() {
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // Uses the frame geometry, which includes any decoration. It allows a Manhattan distance
        // of up to 2 pixels for the rounding of halved sizes.
        const QPoint offset =
            box->frameGeometry().center() - QGuiApplication::primaryScreen()->geometry().center();
        QVERIFY2(offset.manhattanLength() <= 2,
                 qPrintable(QString("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    // A null point means the middle of the component. The empty part and the border use explicit
    // points: (300, 150) in the client area and (1, 1) inside the 2-pixel border.
    void clicks_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("at");  // in the component; null for its middle
        QTest::addColumn<bool>("opens");
        QTest::newRow("logo") << "Image1" << QPoint() << true;
        QTest::newRow("description") << "Label1" << QPoint() << true;
        QTest::newRow("year and maker") << "Label2" << QPoint() << true;
        QTest::newRow("product name") << "Label4" << QPoint() << true;
        QTest::newRow("web address") << "Label5" << QPoint() << true;
        QTest::newRow("instruction does nothing") << "Label3" << QPoint() << false;
        QTest::newRow("empty part does nothing") << "ClientArea" << QPoint(300, 150) << false;
        QTest::newRow("border does nothing") << "TSplashForm" << QPoint(1, 1) << false;
    }
    void clicks() {
        QFETCH(QString, name);
        QFETCH(QPoint, at);
        QFETCH(bool, opens);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // The border row names the form itself, because (1, 1) lies outside ClientArea.
        QWidget* target = name == "TSplashForm" ? box : Child(qPrintable(name));
        if (at.isNull())
            at = target->rect().center();
        // Makes sure no child covers the point, so each row tests the named widget and not
        // something drawn over it.
        QCOMPARE(target->childAt(at), nullptr);  // the click lands on the target itself
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        if (opens) {
            // An opening click hands over exactly one URL, the web address, and it must equal the
            // text the web-address label shows.
            QCOMPARE(opened, QList<QUrl>{QUrl(about::kWebAddress)});
            QCOMPARE(opened.front().toString(), Child<QLabel>("Label5")->text());
        } else {
            QVERIFY(opened.isEmpty());
        }
        // Opening the address leaves the box open.
        QVERIFY(box->isVisible());
        // Only the left button clicks.
        opened.clear();
        QTest::mouseClick(target, Qt::RightButton, {}, at);
        QVERIFY(opened.isEmpty());
    }

    // Reads only the header with libjpeg. The three values are copied out before the decompressor
    // is destroyed, so nothing is read from it afterwards.
    void logoIsBaselineJfif() {
        const Bytes jpeg = Logo();
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
        QCOMPARE(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
        const bool jfif = cinfo.saw_JFIF_marker;
        const int components = cinfo.num_components;
        const bool progressive = cinfo.progressive_mode;
        jpeg_destroy_decompress(&cinfo);
        QVERIFY(jfif);
        QCOMPARE(components, 3);
        QVERIFY(!progressive);
        // The marker walk checks the frame type directly, as the baseline code 0xC0, rather than
        // only ruling out progressive mode.
        QCOMPARE(FrameMarker(jpeg), 0xC0);
    }

    void logoDecodes() {
        const Bytes jpeg = Logo();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        QVERIFY(logo_decode_rgb(jpeg.data(), jpeg.size(), &pixels, &width, &height));
        QCOMPARE(width, 81);
        QCOMPARE(height, 133);
        // A picture, not a blank: the middle differs from the white corner.
        const unsigned char* corner = pixels;
        // Offset of the pixel at row 66, column 40 of the 81-wide picture, at three bytes per
        // pixel: (66 * 81 + 40) * 3 = 16158.
        const unsigned char* middle = pixels + (66 * 81 + 40) * 3;
        QVERIFY(corner[0] > 240 && corner[1] > 240 && corner[2] > 240);
        // Sums the red and blue differences from the white corner. A sum above 60 means the middle
        // is clearly not background.
        QVERIFY(std::abs(middle[0] - corner[0]) + std::abs(middle[2] - corner[2]) > 60);
        // The caller owns the pixel buffer and releases it with free.
        std::free(pixels);

        // The box shows the logo at its decoded size of 81 x 133, placed at (19, 20) to the exact
        // pixel.
        const QPixmap shown = Child<QLabel>("Image1")->pixmap();
        QCOMPARE(shown.size(), QSize(81, 133));
        QCOMPARE(Child("Image1")->geometry(), QRect(19, 20, 81, 133));
    }

    void brokenLogo_data() {
        QTest::addColumn<Bytes>("jpeg");
        const Bytes good = Logo();
        // Offset of the scan marker in the good logo. The rows below cut copies that stop just
        // before the scan or halfway through it.
        const size_t scan = ScanStart(good);
        QTest::newRow("empty") << Bytes{};
        QTest::newRow("garbage") << Bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'};
        QTest::newRow("start marker only") << Bytes{0xFF, 0xD8};
        QTest::newRow("headers without the scan") << Bytes(good.begin(), good.begin() + scan);
        // Keeps the headers and half of what follows the scan marker. For a scan at 600 in a
        // 4000-byte file, that is 600 + 1700 = 2300 bytes.
        QTest::newRow("cut in the scan")
            << Bytes(good.begin(), good.begin() + scan + (good.size() - scan) / 2);
        QTest::newRow("end marker missing") << Bytes(good.begin(), good.end() - 2);
        // The frame header's height is a zero: no image at all.
        Bytes flat = good;
        // Walks the segments from offset 2 to the baseline frame header. Inside that header, the
        // bytes at offsets 5 and 6 from the marker hold the height, so zeroing both gives a height
        // of 0. The bound at + 9 keeps those reads inside the buffer.
        for (size_t at = 2; at + 9 < flat.size();) {
            if (flat[at + 1] == 0xC0) {
                flat[at + 5] = flat[at + 6] = 0;
                break;
            }
            at += 2 + (flat[at + 2] << 8 | flat[at + 3]);
        }
        QTest::newRow("zero height") << flat;
    }
    void brokenLogo() {
        QFETCH(Bytes, jpeg);
        // The outputs start with values no decode would produce: a pointer to a local byte and
        // sizes of -1. The checks below then show that a failed decode leaves all three untouched.
        unsigned char sentinel = 0;
        unsigned char* pixels = &sentinel;
        int width = -1, height = -1;
        QVERIFY(!logo_decode_rgb(jpeg.data(), jpeg.size(), &pixels, &width, &height));
        QCOMPARE(pixels, &sentinel);
        QCOMPARE(width, -1);
        QCOMPARE(height, -1);

        // The box still comes up, without a logo, and still works.
        TSplashForm broken(jpeg);
        // The box is built from the broken bytes; its logo label gets no pixmap.
        QVERIFY(broken.findChild<QLabel*>("Image1")->pixmap().isNull());
        // The click is queued for the event loop, so it happens after exec has started, and the
        // modal loop still ends with Accepted.
        QTimer::singleShot(0, &broken, [&] { broken.findChild<QPushButton*>("BitBtn1")->click(); });
        QCOMPARE(broken.exec(), int(QDialog::Accepted));
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test, calling init
// before and cleanup after each one.
QTEST_MAIN(SplashTest)
#include "Splash-test.moc"
