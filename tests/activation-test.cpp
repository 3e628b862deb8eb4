// The about box comes up each time the program becomes the active application, driven through
// the toolkit as the window system would drive it, with the real main window.
#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "Preview.h"
#include "Splash.h"
#include "Unit1.h"
#include "dialogs.h"

namespace {

// Two ways the program learns that it has become active: a platform that reports the
// application's state, and one where it follows from the keyboard focus leaving the program's
// windows and coming back (X11 works so).
enum class Switch { ApplicationState, Focus };

using Sync = QWindowSystemInterface::SynchronousDelivery;

}  // namespace

Q_DECLARE_METATYPE(Switch)

class ActivationTest : public QObject {
    Q_OBJECT

    int showings = 0;
    bool pressOk = true;  // close the box with OK as soon as it is up
    bool modalOverMain = false;
    QPointer<QWindow> wasActive;
    Switch how = Switch::ApplicationState;

    static QPushButton* Ok() { return SplashForm->findChild<QPushButton*>("BitBtn1"); }

    // The user goes to another application...
    void Leave() {
        if (how == Switch::ApplicationState) {
            QWindowSystemInterface::handleApplicationStateChanged<Sync>(Qt::ApplicationInactive);
        } else {
            wasActive = QGuiApplication::focusWindow();
            QWindowSystemInterface::handleWindowActivated<Sync>(nullptr);
        }
    }
    // ...and comes back to the window that was active.
    void Return() {
        if (how == Switch::ApplicationState)
            QWindowSystemInterface::handleApplicationStateChanged<Sync>(Qt::ApplicationActive);
        else
            QWindowSystemInterface::handleWindowActivated<Sync>(wasActive);
    }
    void SwitchAwayAndBack() {
        Leave();
        Return();
    }

    // Closes the next box or dialog of the program's own that comes up, other than the about box.
    void AnswerNextDialog(bool* answered) {
        QTimer* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, answered] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!modal || modal == SplashForm)
                return;
            *answered = true;
            poll->deleteLater();
            modal->reject();
        });
        poll->start(10);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Showing it again after the window system had iconified it is no new showing.
        if (watched == SplashForm && event->type() == QEvent::Show && !event->spontaneous()) {
            ++showings;
            if (pressOk) {
                QTimer::singleShot(0, SplashForm, [this] {
                    modalOverMain =
                        QApplication::activeModalWidget() == SplashForm && Form1->isVisible();
                    Ok()->click();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private slots:
    // Start-up as the program does it, from an inactive application.
    void init() {
        QWindowSystemInterface::handleWindowActivated<Sync>(nullptr);
        QWindowSystemInterface::handleApplicationStateChanged<Sync>(Qt::ApplicationInactive);
        showings = 0;
        pressOk = true;
        modalOverMain = false;
        Form1 = new TForm1;
        SplashForm = new TSplashForm;
        SplashForm->installEventFilter(this);
        Form1->show();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTRY_COMPARE(showings, 1);
        QTRY_VERIFY(!SplashForm->isVisible());
        QVERIFY(modalOverMain);
        showings = 0;
    }
    void cleanup() {
        delete SplashForm;
        SplashForm = nullptr;
        delete Form1;
        Form1 = nullptr;
    }

    void switches_data() {
        QTest::addColumn<Switch>("switching");
        QTest::newRow("application state") << Switch::ApplicationState;
        QTest::newRow("focus") << Switch::Focus;
    }

    void everyActivationShowsTheBox_data() { switches_data(); }
    void everyActivationShowsTheBox() {
        QFETCH(Switch, switching);
        how = switching;
        for (int i = 1; i <= 10; ++i) {
            SwitchAwayAndBack();
            // Posted, not shown from inside the window system's call.
            QCOMPARE(showings, i - 1);
            QTRY_COMPARE(showings, i);
            QTRY_VERIFY(!SplashForm->isVisible());
            QVERIFY(modalOverMain);
        }
        QTest::qWait(50);
        QCOMPARE(showings, 10);
    }

    void leavingAloneShowsNothing_data() { switches_data(); }
    void leavingAloneShowsNothing() {
        QFETCH(Switch, switching);
        how = switching;
        Leave();
        QTest::qWait(50);
        QCOMPARE(showings, 0);
    }

    void ownDialogsDoNotShowIt_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("notice from Convert! without an input file") << "BitBtn2";
        QTest::newRow("open dialog") << "BitBtn1";
        QTest::newRow("error box") << "";
    }
    void ownDialogsDoNotShowIt() {
        QFETCH(QString, dialog);
        bool answered = false;
        AnswerNextDialog(&answered);
        if (dialog.isEmpty())
            dialogs::ShowError("Test failure.");
        else
            Form1->findChild<QPushButton*>(dialog)->click();
        QTRY_VERIFY(answered);
        QTest::qWait(50);
        QCOMPARE(showings, 0);
    }

    // Coming back while a box of the program is open shows the about box in front of it.
    void activationDuringOwnDialog_data() { switches_data(); }
    void activationDuringOwnDialog() {
        QFETCH(Switch, switching);
        how = switching;
        bool shownInsideTheBox = false;
        QTimer::singleShot(50, this, [&] {
            SwitchAwayAndBack();
            QTRY_COMPARE(showings, 1);
            shownInsideTheBox = true;
            QApplication::activeModalWidget()->close();
        });
        dialogs::ShowMessage("Still here");
        QVERIFY(shownInsideTheBox);
        QTest::qWait(50);
        QCOMPARE(showings, 1);
    }

    // A box already open is brought back and forward, not shown a second time: iconified by a
    // window manager, it would leave the main window blocked with nothing to click. Nothing
    // waits to show it again once it is closed.
    void noticeWhileOpenRaisesIt_data() { switches_data(); }
    void noticeWhileOpenRaisesIt() {
        QFETCH(Switch, switching);
        how = switching;
        pressOk = false;
        bool broughtBack = false;
        QTimer::singleShot(0, this, [&] { SwitchAwayAndBack(); });
        QTimer::singleShot(50, this, [&] {
            for (int i = 0; i < 3; ++i) {
                SplashForm->setWindowState(Qt::WindowMinimized);
                Form1->activateWindow();
                SwitchAwayAndBack();
                QTest::qWait(20);
                if (SplashForm->windowState() & Qt::WindowMinimized)
                    break;
            }
            broughtBack = showings == 1 && SplashForm->isVisible() &&
                          !(SplashForm->windowState() & Qt::WindowMinimized) &&
                          QApplication::activeModalWidget() == SplashForm &&
                          QGuiApplication::focusWindow() == SplashForm->windowHandle();
            Ok()->click();
        });
        QTRY_COMPARE(showings, 1);
        QTRY_VERIFY(!SplashForm->isVisible());
        QVERIFY(broughtBack);
        QTest::qWait(50);
        QCOMPARE(showings, 1);
        QVERIFY(!SplashForm->isVisible());
    }

    // Going from the main window to the preview and back stays inside the program: no
    // activation, no about box.
    void switchingToThePreviewIsNoActivation() {
        QMetaObject::invokeMethod(Form1, "ShowPreview");
        QWidget* preview = Form1->Preview();
        QVERIFY(preview);
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        for (int i = 0; i < 5; ++i) {
            QWindowSystemInterface::handleWindowActivated<Sync>(preview->windowHandle());
            QTRY_COMPARE(QGuiApplication::focusWindow(), preview->windowHandle());
            QWindowSystemInterface::handleWindowActivated<Sync>(Form1->windowHandle());
            QTRY_COMPARE(QGuiApplication::focusWindow(), Form1->windowHandle());
        }
        QTest::qWait(50);
        QCOMPARE(showings, 0);
        QCOMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        // Coming back from another application to the preview is one.
        how = Switch::Focus;
        QWindowSystemInterface::handleWindowActivated<Sync>(preview->windowHandle());
        SwitchAwayAndBack();
        QTRY_COMPARE(showings, 1);
    }

    void noticeBeforeTheBoxExists_data() { switches_data(); }
    void noticeBeforeTheBoxExists() {
        QFETCH(Switch, switching);
        how = switching;
        TSplashForm* created = SplashForm;
        SplashForm = nullptr;
        SwitchAwayAndBack();
        QTest::qWait(50);
        SplashForm = created;
        QTest::qWait(50);
        QCOMPARE(showings, 0);
        QVERIFY(!SplashForm->isVisible());
    }
};

QTEST_MAIN(ActivationTest)
#include "activation-test.moc"
