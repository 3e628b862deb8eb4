#include "Splash.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "about.h"
#include "desktop.h"
#include "logo.h"
#include "logo_decoder.h"
#include "ui_Splash.h"

TSplashForm* SplashForm = nullptr;

namespace {

// A null pixmap when the picture cannot be decoded: the box then simply has no logo.
QPixmap DecodeLogo(std::span<const unsigned char> jpeg) {
    unsigned char* decoded = nullptr;
    int width = 0;
    int height = 0;
    if (!logo_decode_rgb(jpeg.data(), jpeg.size(), &decoded, &width, &height))
        return {};
    // Freed on every way out, a failing conversion to a pixmap included.
    const std::unique_ptr<unsigned char, decltype(&std::free)> pixels(decoded, &std::free);
    const QImage image(pixels.get(), width, height, width * 3, QImage::Format_RGB888);
    return QPixmap::fromImage(image);
}

QPixmap CheckMark(const QColor& colour) {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({{3.0, 9.5}, {7.0, 13.5}, {15.0, 4.0}}));
    return pixmap;
}

// The headings' pixel sizes were chosen for a narrower face than most desktops' sans-serif; a
// heading that would run past the box's right edge is set a little narrower instead of cut off.
void FitToClientArea(QLabel* label) {
    constexpr int kRightMargin = 8;
    const int room = label->parentWidget()->width() - kRightMargin - label->x();
    QFont narrower = label->font();
    auto fits = [&] { return QFontMetrics(narrower).horizontalAdvance(label->text()) <= room; };
    for (int stretch = 100; stretch > 75 && !fits(); stretch -= 2) narrower.setStretch(stretch - 2);
    while (!fits() && narrower.pixelSize() > 8) narrower.setPixelSize(narrower.pixelSize() - 1);
    label->setFont(narrower);
}

QIcon CheckMarkIcon() {
    QIcon icon;
    icon.addPixmap(CheckMark(QColor(0x1e, 0x9a, 0x2c)), QIcon::Normal);
    icon.addPixmap(CheckMark(QColor(0xa0, 0xa0, 0xa0)), QIcon::Disabled);
    return icon;
}

}  // namespace

TSplashForm::TSplashForm(QWidget* parent)
    : TSplashForm(std::span(tessarin_logo_jpeg, tessarin_logo_jpeg_size), parent) {}

TSplashForm::TSplashForm(std::span<const unsigned char> logoJpeg, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TSplashForm>()) {
    ui->setupUi(this);
    FormCreate(logoJpeg);
}

TSplashForm::~TSplashForm() = default;

void TSplashForm::FormCreate(std::span<const unsigned char> logoJpeg) {
    // A fixed dialog frame with a title and nothing else in it: no close button, no menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setFixedSize(size());

    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);

    QFont text = font();
    text.setPixelSize(11);
    setFont(text);
    QFont heading = text;
    heading.setPixelSize(19);
    heading.setBold(true);
    ui->Label1->setFont(heading);
    ui->Label4->setFont(heading);
    QFont link = text;
    link.setUnderline(true);
    ui->Label5->setFont(link);

    ui->Label2->setText(QString::fromUtf8(about::kYearAndMaker));
    ui->Label5->setText(QString::fromUtf8(about::kWebAddress));

    // Labels fit their text where they stand; the instruction keeps its width and wraps.
    for (QLabel* label : {ui->Label1, ui->Label2, ui->Label4, ui->Label5}) {
        FitToClientArea(label);
        label->resize(label->sizeHint());
    }
    ui->Label3->resize(ui->Label3->width(), ui->Label3->heightForWidth(ui->Label3->width()));

    const QPixmap logo = DecodeLogo(logoJpeg);
    if (!logo.isNull()) {
        ui->Image1->setPixmap(logo);
        ui->Image1->resize(logo.size());
    }

    ui->BitBtn1->setIcon(CheckMarkIcon());
    ui->BitBtn1->setFocus();
    for (QWidget* clickable : std::initializer_list<QWidget*>{ui->Image1, ui->Label1, ui->Label2,
                                                              ui->Label4, ui->Label5})
        clickable->installEventFilter(this);

    setVisible(false);
}

void TSplashForm::reject() {}

void TSplashForm::setVisible(bool visible) {
    if (visible && !isVisible()) {
        const QWidget* owner = parentWidget();
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            // The frame is the platform's; where it is known before the first showing, count it.
            create();
            QRect frame = frameGeometry();
            frame.moveCenter(screen->geometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::setVisible(visible);
}

void TSplashForm::GoToQuillonWebsite() {
    desktop::OpenUrl(QUrl(QString::fromUtf8(about::kWebAddress)));
}

// Closing through BitBtn1 never arrives here (accept() hides the box itself); anything else
// asking to close it, such as the window manager, is refused.
void TSplashForm::closeEvent(QCloseEvent* event) {
    event->ignore();
}

bool TSplashForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton &&
            widget->rect().contains(mouse->position().toPoint()))
            GoToQuillonWebsite();
    }
    return QDialog::eventFilter(watched, event);
}
