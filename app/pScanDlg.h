#pragma once

#include "app/pScanOperations.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace paxid {

// The progress of an acquisition: pages so far, the sheet being read, and
// Cancel. The scan runs on its own thread; the dialog follows it through
// queued calls and closes when it has ended.
class TfScanDlg final : public QDialog {
    Q_OBJECT

public:
    explicit TfScanDlg(QWidget* parent = nullptr);

    // Scans request modally and returns how it ended.
    TScanResult Run(const TScanRequest& request);
    // Cancels the scan in progress (the Cancel button; any time on the GUI thread).
    void CancelScan();

    QLabel* lblPages = nullptr;
    QProgressBar* pbSheet = nullptr;
    QPushButton* bCancel = nullptr;

private:
    TScanJob* FJob = nullptr;
};

// The window's scanner dialogs: a list to choose the device from, and the
// progress dialog above.
class TQtScanFrontEnd final : public TScanFrontEnd {
public:
    explicit TQtScanFrontEnd(QWidget* parent) : FParent(parent) {}
    std::optional<std::string> ChooseScanner(const std::vector<TScanDeviceInfo>& devices,
                                             const std::string& current) override;
    TScanResult RunAcquisition(const TScanRequest& request) override;

private:
    QWidget* FParent;
};

}  // namespace paxid
