// The about box, shown whenever the program becomes the active application.
#pragma once

#include <QDialog>

class TSplashForm : public QDialog {
    Q_OBJECT

public:
    explicit TSplashForm(QWidget* parent = nullptr);
    ~TSplashForm() override;
};

// Created at start-up after the main window; null until then.
extern TSplashForm* SplashForm;
