// Modal progress dialog with a Cancel button; the CProcessBase part is what libraries get.
#pragma once

#include "CProcessBase.h"
#include "ProgressThrottle.h"

#include <QProgressDialog>

class CProcessDlg : public QProgressDialog, public CProcessBase {
    Q_OBJECT
public:
    explicit CProcessDlg(QWidget* parent);
    ~CProcessDlg() override;

    void SetMessage(const char* text) override;
    bool SetPos(double fraction) override;
    bool StepIt() override;
    void SetPartCount(int count) override;
    void SetPartOffset(double offset) override;

    bool IsCancelled() const { return cancelled_ || wasCanceled(); }

public slots:
    void updateProgress(int value);

private:
    bool Show(double fraction);

    ProgressThrottle throttle_;
    bool cancelled_ = false;
};
