#pragma once

#include "app/pViewerInterfaces.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QRadioButton;

namespace paxid {

// The printer setup dialog: the queue, the paper and the orientation of the
// printer, and the extra "fit to page" check box (FCheckBox) for image pages.
// Centred horizontally on the screen of its parent, its top a third of the
// free height down. Main thread.
class TPrinterSetupDlg : public QDialog {
    Q_OBJECT
public:
    // queues: the names the printer list shows; fitCaption: the check box's text.
    TPrinterSetupDlg(const std::vector<std::string>& queues, const std::string& fitCaption,
                     QWidget* parent = nullptr);

    // Shows setup in the controls.
    void SetSetup(const TPrinterSetup& setup);
    // What the controls say now.
    TPrinterSetup Setup() const;
    // Shows the dialog modally with setup; true and the confirmed choice when the user confirmed.
    bool Execute(TPrinterSetup& setup);

    QCheckBox* FCheckBox = nullptr;
    QComboBox* cbPrinter = nullptr;
    QComboBox* cbPaper = nullptr;
    QRadioButton* rbPortrait = nullptr;
    QRadioButton* rbLandscape = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace paxid
