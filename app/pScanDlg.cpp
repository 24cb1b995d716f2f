/*
 * Shows scanning progress and the scanner list in Qt. TfScanDlg::Run starts a TScanJob on its own
 * thread, then runs the modal dialog's event loop until the job ends. The job's progress and done
 * callbacks run on the scan thread. Each one queues a lambda onto the dialog's thread, and a
 * QPointer lets that lambda see whether the dialog still exists. The Cancel button reaches the job
 * through FJob, which is set only while Run is inside exec. TQtScanFrontEnd offers a list to pick
 * the device from, and runs this dialog for an acquisition.
 */
#include "app/pScanDlg.h"

#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace paxid {

TfScanDlg::TfScanDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("fScanDlg");
    setWindowTitle("Acquire");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    lblPages = new QLabel("Scanning...", this);
    lblPages->setObjectName("lblPages");
    pbSheet = new QProgressBar(this);
    pbSheet->setObjectName("pbSheet");
    // A 0..0 range draws a busy bar; it stays until a progress report carries a known sheet size.
    pbSheet->setRange(0, 0);
    pbSheet->setMinimumWidth(300);
    bCancel = new QPushButton("Cancel", this);
    bCancel->setObjectName("bCancel");
    layout->addWidget(lblPages);
    layout->addWidget(pbSheet);
    layout->addWidget(bCancel, 0, Qt::AlignRight);
    connect(bCancel, &QPushButton::clicked, this, &TfScanDlg::CancelScan);
}

// Does nothing outside Run, where FJob is null. The button is disabled so the cancel is sent only
// once from it.
void TfScanDlg::CancelScan() {
    if (FJob != nullptr) {
        bCancel->setEnabled(false);
        FJob->Cancel();
    }
}

TScanResult TfScanDlg::Run(const TScanRequest& request) {
    // The queued lambdas may run after the dialog is gone; the QPointer turns null then, and they
    // return without touching widgets.
    QPointer<TfScanDlg> self(this);
    TScanJob job(
        request,
        [self](const TScanProgress& progress) {
            // Called on the scan thread, so no widget is touched here; the update is queued to the
            // thread the dialog lives in.
            QMetaObject::invokeMethod(
                self.data(),
                [self, progress] {
                    if (!self) {
                        return;
                    }
                    self->lblPages->setText(QString("%1 pages scanned").arg(progress.Pages));
                    if (progress.PageBytes > 0) {
                        self->pbSheet->setRange(0, 1000);
                        // Bytes are scaled to per-mille in long long before narrowing: 300000 of
                        // 1200000 bytes gives 250 on the 0..1000 bar.
                        self->pbSheet->setValue(static_cast<int>(progress.Bytes * 1000 / progress.PageBytes));
                    } else {
                        self->pbSheet->setRange(0, 0);
                    }
                },
                Qt::QueuedConnection);
        },
        [self](const TScanResult&) {
            // The accept ends the exec in Run. It is queued after every progress call, so it
            // arrives after them.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) {
                        self->accept();
                    }
                },
                Qt::QueuedConnection);
        });
    // Points at a local object and is cleared before Run returns, so CancelScan never reaches a
    // destroyed job.
    FJob = &job;
    exec();
    // Closed by the window manager or Escape before the end: that is a cancel.
    job.Cancel();
    // Blocks until the scan thread has finished, then hands back the result it stored.
    const TScanResult result = job.Wait();
    FJob = nullptr;
    return result;
}

// Lists each device as "Vendor Model (Name)" and preselects current, or the first entry when
// current is not listed. The chosen text is mapped back with indexOf; two identical labels resolve
// to the first device.
std::optional<std::string> TQtScanFrontEnd::ChooseScanner(const std::vector<TScanDeviceInfo>& devices,
                                                          const std::string& current) {
    QStringList items;
    int currentIndex = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const TScanDeviceInfo& device = devices[i];
        items << QString::fromStdString(device.Vendor + " " + device.Model + " (" + device.Name + ")");
        if (device.Name == current) {
            currentIndex = static_cast<int>(i);
        }
    }
    bool ok = false;
    // The list is not editable, so on OK the chosen text is one of the items.
    const QString chosen = QInputDialog::getItem(FParent, "Select scanner", "Scanner", items, currentIndex, false, &ok);
    if (!ok) {
        return std::nullopt;
    }
    const int index = static_cast<int>(items.indexOf(chosen));
    if (index < 0) {
        return std::nullopt;
    }
    return devices[static_cast<std::size_t>(index)].Name;
}

// The dialog lives on the stack, modal over FParent, only for the length of this one acquisition.
TScanResult TQtScanFrontEnd::RunAcquisition(const TScanRequest& request) {
    TfScanDlg dialog(FParent);
    return dialog.Run(request);
}

}  // namespace paxid
