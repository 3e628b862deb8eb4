#include "Splash.h"

TSplashForm* SplashForm = nullptr;

TSplashForm::TSplashForm(QWidget* parent) : QDialog(parent) { setVisible(false); }

TSplashForm::~TSplashForm() = default;
