// The About window: name, picture, notice and two links.
#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class HelpAbout;
}

class HelpAbout : public QDialog {
    Q_OBJECT

public:
    explicit HelpAbout(QWidget* parent = nullptr);
    ~HelpAbout() override;

public slots:
    void openUrl(QString url);
    void on_Close_clicked();

private:
    Ui::HelpAbout* ui;
};
