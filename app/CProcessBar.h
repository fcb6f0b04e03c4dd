// Status-bar progress bar used while a layer loads: ignores messages and parts, never cancels.
#pragma once

#include "CProcessBase.h"
#include "ProgressThrottle.h"

#include <QProgressBar>

class CProcessBar : public QProgressBar, public CProcessBase {
    Q_OBJECT
public:
    explicit CProcessBar(QWidget* parent);
    ~CProcessBar() override;

    void SetMessage(const char*) override {}
    bool SetPos(double fraction) override;
    bool StepIt() override;
    void SetPartCount(int) override {}
    void SetPartOffset(double) override {}

private:
    bool Show(double fraction);

    ProgressThrottle throttle_;
};
