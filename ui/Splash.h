// The about box, shown whenever the program becomes the active application.
#pragma once

#include <QDialog>

#include <memory>
#include <span>

namespace Ui {
class TSplashForm;
}

class TSplashForm : public QDialog {
    Q_OBJECT

  public:
    explicit TSplashForm(QWidget* parent = nullptr);
    // The same box around another picture, so that a damaged logo can be tried.
    explicit TSplashForm(std::span<const unsigned char> logoJpeg, QWidget* parent = nullptr);
    ~TSplashForm() override;

    // The box has no close button and is no cancel dialog: Escape leaves it open.
    void reject() override;
    void setVisible(bool visible) override;

  public slots:
    // Hands the maker's web address to the desktop; the box stays open.
    void GoToQuillonWebsite();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate(std::span<const unsigned char> logoJpeg);

    std::unique_ptr<Ui::TSplashForm> ui;
};

// Created at start-up after the main window; null until then.
extern TSplashForm* SplashForm;
