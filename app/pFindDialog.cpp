/*
 * Builds a non-modal find dialog. Each press of Find Next calls OnFind while the dialog stays
 * open, and the caller reads the text and both options through the getters. Cancel hides the
 * dialog instead of closing it, so the text and options are kept for the next time it is shown.
 */
#include "app/pFindDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace paxid {

TFindDialog::TFindDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("FindDialog");
    setWindowTitle("Find");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FText = new QLineEdit(this);
    FText->setObjectName("eFindText");
    form->addRow("Find what:", FText);
    layout->addLayout(form);
    FMatchCase = new QCheckBox("Match case", this);
    FWholeWord = new QCheckBox("Match whole word only", this);
    // Whole word is laid out above match case, the reverse of the order they are created in.
    layout->addWidget(FWholeWord);
    layout->addWidget(FMatchCase);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* findNext = buttons->addButton("Find Next", QDialogButtonBox::AcceptRole);
    findNext->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // Find Next is connected directly, and the box's accepted signal is not connected, so pressing
    // it never closes the dialog.
    connect(findNext, &QPushButton::clicked, this, [this] {
        if (OnFind) {
            OnFind();
        }
    });
    // Cancel and Escape reach rejected, which only hides the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
}

std::string TFindDialog::FindText() const { return FText->text().toStdString(); }
void TFindDialog::SetFindText(const std::string& text) { FText->setText(QString::fromStdString(text)); }
bool TFindDialog::MatchCase() const { return FMatchCase->isChecked(); }
bool TFindDialog::WholeWord() const { return FWholeWord->isChecked(); }

}  // namespace paxid
