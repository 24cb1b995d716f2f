#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;

namespace paxid {

// The find dialog of the main window: a text, match case and whole word, and
// a Find Next button; searches downwards only. Not modal.
class TFindDialog final : public QDialog {
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* parent = nullptr);

    std::string FindText() const;
    void SetFindText(const std::string& text);
    bool MatchCase() const;
    bool WholeWord() const;

    // Each press of Find Next.
    std::function<void()> OnFind;

private:
    QLineEdit* FText = nullptr;
    QCheckBox* FMatchCase = nullptr;
    QCheckBox* FWholeWord = nullptr;
};

}  // namespace paxid
