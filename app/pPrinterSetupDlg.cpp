/*
 * A modal printer setup dialog that shows a TPrinterSetup in its controls and reads the user's
 * choice back. The constructor fills the printer list from the given queue names and the paper
 * list from PaperSizes(). Each paper item keeps its code as item data next to its display text.
 * Execute runs SetSetup, then the modal loop, then Setup, and it writes to the caller's value only
 * on OK. showEvent places the dialog on the screen of the owning window each time it is shown.
 */
#include "app/pPrinterSetupDlg.h"

#include "platform/print/CupsPrinting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace paxid {

TPrinterSetupDlg::TPrinterSetupDlg(const std::vector<std::string>& queues, const std::string& fitCaption,
                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName("TMyPrinterSetupDialog");
    setWindowTitle("Printer setup");
    cbPrinter = new QComboBox(this);
    cbPrinter->setObjectName("cbPrinter");
    for (const std::string& queue : queues) {
        cbPrinter->addItem(QString::fromStdString(queue));
    }
    cbPaper = new QComboBox(this);
    cbPaper->setObjectName("cbPaper");
    for (const TPaperSize& paper : PaperSizes()) {
        // The display text and the stored code stay apart: SetSetup finds the item with findData
        // and Setup reads it back with currentData.
        cbPaper->addItem(QString::fromUtf8(paper.Media), paper.Code);
    }
    auto* orientation = new QGroupBox("Orientation", this);
    rbPortrait = new QRadioButton("Portrait", orientation);
    rbPortrait->setObjectName("rbPortrait");
    rbLandscape = new QRadioButton("Landscape", orientation);
    rbLandscape->setObjectName("rbLandscape");
    // Both radio buttons share the group box as parent, so Qt keeps them exclusive, and this
    // default makes sure one of them is always checked.
    rbPortrait->setChecked(true);
    auto* orientationLayout = new QHBoxLayout(orientation);
    orientationLayout->addWidget(rbPortrait);
    orientationLayout->addWidget(rbLandscape);
    FCheckBox = new QCheckBox(QString::fromStdString(fitCaption), this);
    FCheckBox->setObjectName("FCheckBox");

    auto* form = new QFormLayout;
    form->addRow("Printer:", cbPrinter);
    form->addRow("Paper:", cbPaper);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(orientation);
    layout->addWidget(FCheckBox);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void TPrinterSetupDlg::SetSetup(const TPrinterSetup& setup) {
    // A printer name that is not in the list leaves the current selection as it is.
    const int printer = cbPrinter->findText(QString::fromStdString(setup.PrinterName));
    if (printer >= 0) {
        cbPrinter->setCurrentIndex(printer);
    }
    const int paper = cbPaper->findData(PaperByCode(setup.PaperSize).Code);
    // If the code that PaperByCode returns is not among the items, the first paper size is
    // selected.
    cbPaper->setCurrentIndex(paper >= 0 ? paper : 0);
    (setup.Landscape ? rbLandscape : rbPortrait)->setChecked(true);
    FCheckBox->setChecked(setup.FitToPage);
}

TPrinterSetup TPrinterSetupDlg::Setup() const {
    TPrinterSetup setup;
    setup.PrinterName = cbPrinter->currentText().toStdString();
    // With an empty paper list currentData is an invalid QVariant, and toInt gives 0.
    setup.PaperSize = cbPaper->currentData().toInt();
    setup.Landscape = rbLandscape->isChecked();
    setup.FitToPage = FCheckBox->isChecked();
    return setup;
}

bool TPrinterSetupDlg::Execute(TPrinterSetup& setup) {
    SetSetup(setup);
    // On Cancel or close, setup is left untouched.
    if (exec() != QDialog::Accepted) {
        return false;
    }
    setup = Setup();
    return true;
}

void TPrinterSetupDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // window() gives the parent's top-level window, so the dialog goes on that window's screen;
    // without a parent it uses its own screen.
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    QScreen* screen = owner != nullptr ? owner->screen() : this->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    // For example, a 1920x1080 screen at the origin and a 420x300 dialog give x = (1920-420)/2 =
    // 750 and y = (1080-300)/3 = 260.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 3);
}

}  // namespace paxid
